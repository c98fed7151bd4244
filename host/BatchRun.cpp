#include "BatchRun.h"
#include "HostEnvironment.h"
#include "HostHelp.h"
#include "HostOutput.h"
#include "PluginLibrary.h"
#include "ReportRun.h"
#include "ReportService.h"
#include "ReportTexts.h"
#include <appserver/PostgresLogin.h>
#include <vcl/AppServer.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/Exceptions.h>
#include <vcl/ScopeGuard.h>
#include <vcl/Secret.h>
#include <vcl/SysUtils.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <cerrno>
#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <cstdio>
#include <unistd.h>

namespace {

// Why the file the export wrote is not at the name asked for, once it was renamed there: something
// else changed that name in between (a folder others may write, a program that moves files).
QString WhyNotThere(const QString& asked, const ReportRun::TOutcome& outcome)
{
    if (outcome.File != asked)
        return QStringLiteral("se escribió en %1, que no es la ruta pedida").arg(outcome.File);
    struct stat found{};
    if (lstat(QFile::encodeName(asked).constData(), &found) != 0)
        return QStringLiteral("se escribió, pero otro programa o usuario lo quitó de la carpeta justo después");
    const passwd* owner = getpwuid(found.st_uid);
    const QString who = owner ? QString::fromLocal8Bit(owner->pw_name) : QStringLiteral("uid %1").arg(found.st_uid);
    const QString what = S_ISLNK(found.st_mode) ? QStringLiteral("un enlace") : S_ISDIR(found.st_mode) ? QStringLiteral("una carpeta")
                                                                                                      : QStringLiteral("otro archivo");
    return QStringLiteral("se escribió, pero en su lugar quedó %1 de %2 puesto por otro programa o usuario justo después; "
                          "escriba el archivo en una carpeta que solo usted pueda modificar").arg(what, who);
}

// Why standard output took no line, in Spanish.
QString OutputError(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("no queda espacio en el dispositivo");
    case EPIPE: return QStringLiteral("quien leía la salida ya la cerró");
    case EBADF: return QStringLiteral("la salida estándar está cerrada");
    case EIO: return QStringLiteral("error de entrada y salida");
    default: return QStringLiteral("error del sistema %1").arg(error);
    }
}

// A value the user gave, on the log's first line: a character that would break or hide the line
// is written as its code.
QString OneLine(const QString& text)
{
    QString line;
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            line += QStringLiteral("\\u%1").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            line += c;
    }
    return line;
}

QString Day(TDateTime day)
{
    return FormatDateTime(QStringLiteral("dd/mm/yyyy"), day);
}

// The database the run reads, as a log names it: never its password. What the options leave
// empty libpq fills from its own variables. On PostgreSQL the TLS mode the connection will use and
// why, as the backend decides it; `sslModeFrom` names where a mode chosen on purpose came from
// (--sslmode, a variable, a settings file), when known.
QString Database(const TConnectionSettings& connection, const QString& sslMode, const QString& sslModeFrom = {})
{
    if (connection.Protocol.compare(QLatin1String("POSTGRESQL"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("base SQLite %1").arg(connection.Server.isEmpty() ? QStringLiteral("(sin archivo)") : OneLine(connection.Server));
    const auto orLibpq = [](const QString& value, const QString& libpq) { return value.isEmpty() ? libpq : OneLine(value); };
    TConnectionSettings settings = connection;
    settings.Password.clear();
    if (settings.SslMode.isEmpty())
        settings.SslMode = sslMode;
    QString tls;
    try {
        const appserver::TSslModeChoice choice = appserver::EffectiveSslMode(settings);
        const bool namedOrigin = choice.From == appserver::TSslModeChoice::TFrom::Chosen && !sslModeFrom.isEmpty();
        tls = QStringLiteral(", TLS %1 (%2)").arg(choice.Mode, namedOrigin ? OneLine(sslModeFrom) : choice.Reason);
    } catch (const EDatabaseError&) {
        // A mode or a port the connection refuses: its own message follows at once.
    }
    return QStringLiteral("base PostgreSQL %1 en %2, usuario %3%4")
        .arg(orLibpq(connection.Alias, QStringLiteral("(la de libpq)")), orLibpq(connection.Server, QStringLiteral("(el servidor de libpq)")),
             orLibpq(connection.User, QStringLiteral("(el de libpq)")), tls);
}

// The log's first line: when, which program, and what the run is about, all resolved (the dates
// the options left out included), so that a log read later says what it was.
QString RunHeader(const ReportRun::TRequest& request, const QString& sslMode, const QString& sslModeFrom = {})
{
    QString types;
    for (std::size_t i = 0; i < ReportRun::kPayrollTypes.size(); ++i)
        if (request.Types.Contains(i))
            types += QLatin1Char(ReportRun::kPayrollTypes[i].Letter);
    QStringList conditions;
    for (const TCondicionLeida& read : request.Conditions) {
        const TCondicionQbe& condition = read.Escrita;
        conditions << QStringLiteral("%1 %2 \"%3\"").arg(condition.Campo, condition.Operador,
                                                          OneLine(condition.Valor).replace(QLatin1Char('"'), QStringLiteral("\\\"")));
    }
    return QStringList{FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), Now()), VersionText(), Database(request.Connection, sslMode, sslModeFrom),
                       QStringLiteral("empresa %1").arg(request.Company),
                       QStringLiteral("del %1 al %2").arg(Day(request.From), Day(request.To)),
                       QStringLiteral("tipos %1").arg(types.isEmpty() ? QStringLiteral("ninguno") : types),
                       request.Prototype == 0 ? QStringLiteral("sin prototipo") : QStringLiteral("prototipo %1").arg(request.Prototype),
                       conditions.isEmpty() ? QStringLiteral("sin condiciones") : QStringLiteral("condiciones: ") + conditions.join(QStringLiteral(" y "))}
        .join(QStringLiteral(" · "));
}

QString Duration(double seconds)
{
    const qint64 total = qint64(seconds + 0.5);
    const qint64 h = total / 3600, m = total / 60 % 60, s = total % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

// The progress of a phase (the copy of the grouped rows, then the file) on standard error: a bar
// redrawn in place on a terminal, one line per tenth otherwise (a log should not fill up with redraws).
class ProgressDisplay {
public:
    ProgressDisplay() : FTerminal(isatty(STDERR_FILENO) == 1) {}

    // A phase starts: its clock and its tenths count from here.
    void Begin(const QString& phase)
    {
        if (FWaiting)
            FWaiting = false; // the bar is drawn over the waiting line
        else
            Finish();
        FPhase = phase;
        FLastTenth = 0;
        FClock.start();
        FLastShown.invalidate(); // the first progress of a phase is always shown
    }

    void Update(const QString& phase, std::size_t done, std::size_t total)
    {
        if (phase != FPhase)
            Begin(phase);
        // Progress comes for every row: it is shown about once per frame at most, and at the end.
        if (done < total && FLastShown.isValid() && FLastShown.elapsed() < kMsPerFrame)
            return;
        FLastShown.start();
        const double seconds = FClock.isValid() ? FClock.nsecsElapsed() / 1e9 : 0.0;
        const double rate = seconds > 0 ? double(done) / seconds : 0.0;
        const int percent = total == 0 ? 100 : int(done * 100 / total);
        if (FTerminal) {
            constexpr int kWidth = 30;
            const int filled = percent * kWidth / 100;
            const QString left = rate > 0 ? Duration(double(total - done) / rate) : QStringLiteral("--:--");
            const QString line = QStringLiteral("\r%1 [%2%3] %4% %5/%6 filas  %7 filas/s  quedan %8 ")
                                     .arg(FPhase, QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char('-')))
                                     .arg(percent, 3).arg(done).arg(total).arg(qint64(rate + 0.5)).arg(left);
            std::fputs(line.toLocal8Bit().constData(), stderr);
            FDrawn = true;
        } else if (percent / 10 > FLastTenth) {
            FLastTenth = percent / 10;
            std::fprintf(stderr, "%s: %d%% (%zu de %zu filas, %lld filas/s)\n", FPhase.toLocal8Bit().constData(),
                         percent, done, total, static_cast<long long>(rate + 0.5));
        }
        std::fflush(stderr);
    }

    // On a terminal, what the run waits for while a statement runs and nothing can be redrawn;
    // the next bar takes its place. A log gets no such line: it stays one line per tenth.
    void Waiting(const QString& text)
    {
        if (!FTerminal)
            return;
        Finish();
        std::fputs((QLatin1Char('\r') + text).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        FWaiting = true;
    }

    // What the wait gave, on the waiting line itself; after a bar, on a line of its own.
    void Waited(const QString& text)
    {
        if (!FTerminal)
            return;
        if (FDrawn)
            Finish();
        std::fprintf(stderr, "\r%s\n", text.toLocal8Bit().constData());
        std::fflush(stderr);
        FWaiting = false;
    }

    // Ends the bar's line so that what follows starts on its own.
    void Finish()
    {
        if (FDrawn || FWaiting)
            std::fputc('\n', stderr);
        FDrawn = false;
        FWaiting = false;
    }

private:
    bool FTerminal;
    bool FDrawn = false;
    bool FWaiting = false; // a waiting line is on the terminal
    int FLastTenth = 0; // the first line of a phase is at 10%
    static constexpr qint64 kMsPerFrame = 16;
    QString FPhase;
    QElapsedTimer FClock;
    QElapsedTimer FLastShown; // since the phase began or its progress was last shown
};

// Large blocks of memory from this size on are mapped on their own (the columns of a block of rows).
constexpr int kMapColumnsFrom = 128 * 1024;
constexpr int kArenas = 8;

// The report run through the plug-in's service, without a screen: a request from the options, its
// events on the terminal or the log.
class BatchRun final : public ReportRun::TSink {
public:
    explicit BatchRun(const HostOptions& options) : FOptions(options), FRun(options.BatchRun) {}

    ~BatchRun() override { Application->OnException = nullptr; }

    int Run()
    {
        // The batch's rows pass through in blocks made on the readers' threads and let go on the
        // writers': with glibc's threshold for mapping large blocks left to grow, their columns end
        // up in arenas that keep the freed room, and the run's memory creeps up with its length.
        // A fixed threshold maps each column of a block of its own and unmaps it when let go.
        mallopt(M_MMAP_THRESHOLD, kMapColumnsFrom);
        // Its readers, writers and their helpers are some twenty-five threads: an arena each would
        // reserve 64 MB of address space apiece, which a limit on it (ulimit -v) runs out of
        // before the memory does. A few shared arenas cost nothing measurable here.
        mallopt(M_ARENA_MAX, kArenas);
        Application->OnException = [this](QObject*, const Exception& error) { Fail(error.Message()); };
        Application->Title = QStringLiteral("Reporte DANE Minavel");
        // Loading the library is all it takes: it offers its service as it loads. No export is
        // called, so no form is built.
        QString error;
        ReportService::TService* service = PluginLibrary::FindService(FOptions.PluginPath, error);
        if (!service) {
            Fail(error);
            return Failed();
        }
        const ReportRun::TRequest defaults = service->DefaultRequest(FOptions.Company.trimmed().toInt());
        ReportRun::TRequest request = defaults;
        request.Connection = ConnectionOf(FOptions);
        request.Account = SystemAccount();
        if (FRun.From)
            request.From = *FRun.From;
        if (FRun.To)
            request.To = *FRun.To;
        if (FRun.Prototype)
            request.Prototype = *FRun.Prototype;
        request.Types = {};
        for (const QChar letter : FRun.Types)
            request.Types.Add(letter.toLatin1());
        // Read and checked once, by the service, as the options were read.
        request.Conditions = FRun.Conditions;
        request.OutputFile = FRun.OutputFile;
        request.CsvFormat = FRun.CsvFormat;
        PrintLine(RunHeader(request, FOptions.SslMode, SslModeFrom(FOptions)));
        // The run wipes the password it is given, and with it every copy that shares its text.
        const ReportRun::TOutcome outcome = service->RunWithoutScreen(request, *this);
        FProgress.Finish();
        if (!FDetailLine.isEmpty())
            FProgress.Waited(FDetailLine);
        switch (outcome.End) {
        case ReportRun::TEnd::Written: return Written(outcome);
        // A scheduler tells an empty result apart from a failure by the status, and a company
        // without contracts (a wrong code) apart from an empty period.
        case ReportRun::TEnd::NoContracts: Fail(NoContractsMessage(request.Company)); return Failed(kBatchNoContracts);
        case ReportRun::TEnd::NoRows: Fail(outcome.Message); return Failed(kBatchNoRows);
        // The window's question has nobody to answer it here.
        case ReportRun::TEnd::PayrollChanged:
            Fail(QStringLiteral("Los valores de nómina cambiaron mientras la corrida los leía: el archivo no cuadraría con el "
                                "detalle, así que no se escribió. Vuelva a ejecutar la corrida."));
            return Failed();
        case ReportRun::TEnd::DateRange: Fail(outcome.Message + DefaultDateNote(defaults)); return Failed();
        default: Fail(outcome.Message); return Failed();
        }
    }

    void PhaseStarted(ReportRun::TPhase phase, std::size_t total) override
    {
        switch (phase) {
        case ReportRun::TPhase::Detail: FProgress.Waiting(kWaitingDetail); break;
        case ReportRun::TPhase::Grouped: FProgress.Waiting(QStringLiteral("Consultando los valores agrupados...")); break;
        case ReportRun::TPhase::Copy: FProgress.Begin(QStringLiteral("Copiando")); FProgress.Update(QStringLiteral("Copiando"), 0, total); break;
        case ReportRun::TPhase::File:
            FFileStarted = true;
            FProgress.Begin(QStringLiteral("Exportando"));
            break;
        }
    }

    void Progress(ReportRun::TPhase phase, std::size_t done, std::size_t total) override
    {
        switch (phase) {
        case ReportRun::TPhase::Detail:
            // Rows found come with their totals (Counted); none found is said here.
            if (done == 0)
                FProgress.Waited(kWaitingDetail + QStringLiteral(" 0 registros"));
            break;
        case ReportRun::TPhase::Copy: FProgress.Update(QStringLiteral("Copiando"), done, total); break;
        case ReportRun::TPhase::File: FProgress.Update(QStringLiteral("Exportando"), done, total); break;
        case ReportRun::TPhase::Grouped: break;
        }
    }

    // The detail's totals, on the waiting line of a terminal; the file's, kept for the log's last line.
    // A run that writes the grouped rows as they are read counts the detail alongside: its count
    // comes after the file's bar, on a line of its own.
    void Counted(ReportRun::TPhase phase, const ReportRun::TTotals& totals) override
    {
        if (phase != ReportRun::TPhase::Detail)
            return;
        const QString count = ReportTexts::ConteoYTotales(totals, QStringLiteral("registro"), QStringLiteral("registros"));
        if (FFileStarted)
            FDetailLine = QStringLiteral("Detalle: ") + count;
        else
            FProgress.Waited(kWaitingDetail + QLatin1Char(' ') + count);
    }

    // The screen shows such a notice in its status band; an unattended run must not leave no
    // concept out silently.
    void Notice(const QString& text) override { PrintLine(text); }

private:
    // Which date of a range the screen refuses the options left to the screen's default, and what
    // that was: a range given by halves is wrong in the half nobody typed.
    QString DefaultDateNote(const ReportRun::TRequest& defaults) const
    {
        if (FRun.From && !FRun.To)
            return QStringLiteral(" (la fecha final, que no se dio, es la del último día de este mes: %1)").arg(Day(defaults.To));
        if (FRun.To && !FRun.From)
            return QStringLiteral(" (la fecha inicial, que no se dio, es la del primer día de este mes: %1)").arg(Day(defaults.From));
        return {};
    }

    QString NoContractsMessage(int company) const
    {
        const QString from = FOptions.CompanyFrom.isEmpty()
                                 ? QStringLiteral("es el de omisión; dé el de la empresa con --company")
                                 : QStringLiteral("lo dio %1").arg(FOptions.CompanyFrom);
        return QStringLiteral("La empresa %1 no tiene contratos en la base de datos, así que no tiene nómina que reportar; revise "
                              "el código de empresa (%2).").arg(company).arg(from);
    }

    int Written(const ReportRun::TOutcome& outcome)
    {
        // The line names the file written only if the path asked for leads to it now: the same
        // path, and at its end the same file (device and inode) the exporter placed.
        struct stat written{};
        if (outcome.File != FRun.OutputFile || ::stat(QFile::encodeName(FRun.OutputFile).constData(), &written) != 0 ||
            !S_ISREG(written.st_mode) || outcome.FileIdentity.Inode == 0 ||
            TFileIdentity{std::uint64_t(written.st_dev), std::uint64_t(written.st_ino)} != outcome.FileIdentity) {
            Fail(QStringLiteral("No se generó el archivo %1: %2.").arg(FRun.OutputFile, WhyNotThere(FRun.OutputFile, outcome)));
            return Failed();
        }
        const std::size_t rows = outcome.Rows;
        errno = 0;
        // Started without standard output, the line would go to /dev/null: it was not written.
        const bool closed = StandardOutputWasClosed();
        if (closed)
            errno = EBADF;
        if (closed || !PrintLine(QStringLiteral("Archivo generado: %1 (%2 %3).")
                                     .arg(FRun.OutputFile).arg(rows).arg(rows == 1 ? QStringLiteral("fila") : QStringLiteral("filas")),
                                 stdout)) {
            // Whoever runs the report reads the result from that line: without it the run did not succeed.
            Fail(QStringLiteral("El archivo %1 quedó escrito, pero no se pudo escribir la línea del resultado en la "
                                "salida estándar (%2).").arg(FRun.OutputFile, OutputError(errno)));
            return Failed();
        }
        // The log ends with what the file holds, to reconcile it with the payroll's own totals.
        PrintLine(QStringLiteral("Escritas %1.").arg(ReportTexts::ConteoYTotales(outcome.Totals, QStringLiteral("fila"),
                                                                                 QStringLiteral("filas"))));
        return kBatchWritten;
    }

    void Fail(const QString& text)
    {
        if (FFailure.isEmpty())
            FFailure = text;
    }

    int Failed(int status = kBatchFailed)
    {
        FProgress.Finish();
        PrintLine(FFailure.isEmpty() ? QStringLiteral("El reporte no se pudo generar.") : FFailure);
        return status;
    }

    const QString kWaitingDetail = QStringLiteral("Consultando el detalle...");
    const HostOptions& FOptions;
    const BatchOptions& FRun;
    ProgressDisplay FProgress;
    bool FFileStarted = false;
    QString FDetailLine; // the detail counted alongside the file, told after its bar
    QString FFailure;
};

} // namespace

void QuietQtMessages()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
}

int RunBatch(const HostOptions& options)
{
    BatchRun run(options);
    return run.Run();
}
