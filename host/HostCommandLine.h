#pragma once
// The host's command-line options themselves, one list that the parser reads and the help describes.
#include "HostSettings.h"
#include <QCommandLineOption>
#include <QList>

// The command line's options, as the parser reads them and the help lists them, in the help's order;
// the values a user leaves out come from HostSettings, else they are HostOptions's.
struct HostCommandLine {
    QCommandLineOption Help, Version, Protocol, Server, Alias, User, SslMode, Company, MaxConnections, QueryTimeout, Hpv, VersionDate,
        Plugin, Batch, Check;
    QCommandLineOption From, To, Month, Types, Prototype, Where, Out, CsvFormat;

    QList<QCommandLineOption> All() const;
    // The report's options: only a batch run takes them.
    QList<const QCommandLineOption*> ReportOptions() const;
    // The option that gives a setting; none for the export folder, which only the variable and the
    // files give.
    const QCommandLineOption* OptionOf(HostSetting setting) const;
};
HostCommandLine HostCommandLineOptions();
