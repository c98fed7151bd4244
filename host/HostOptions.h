#pragma once
// The host's command line: the connection and host parameters handed to the plug-in.
#include <QString>
#include <QStringList>

struct HostOptions {
    QString Protocol = QStringLiteral("SQLITE");
    QString Server;
    QString Alias;
    QString User;
    QString Company = QStringLiteral("1");
    QString Hpv;
    QString VersionDate;
    QString PluginPath;
    QString Password; // from ZENTIX_PASSWORD or a prompt, never from the command line
};

// Parses the arguments; false with the text to print (usage or error) and the exit code.
bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode);
// Reads the password from ZENTIX_PASSWORD, or asks for it on the terminal without echo when the
// backend needs one and there is a terminal.
void ReadPassword(HostOptions& options);
