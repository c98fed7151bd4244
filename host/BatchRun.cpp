#include "BatchRun.h"
#include "HostWindow.h"
#include "ReportNames.h"
#include "ReportTexts.h"
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TncExcelExport.h>
#include <vcl/Application.h>
#include <vcl/Controls.h>
#include <vcl/DB.h>
#include <vcl/Gauges.h>
#include <vcl/SysUtils.h>
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

// Messages of the framework break lines with CR; a terminal would write the next line over it.
QString PlainLines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Standard error carries the progress and the messages; standard output only what was written.
// False, with errno set, when the line could not be written whole.
bool PrintLine(const QString& text, std::FILE* to = stderr)
{
    const bool written = std::fprintf(to, "%s\n", PlainLines(text).toLocal8Bit().constData()) >= 0;
    return std::fflush(to) == 0 && written && !std::ferror(to);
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
    }

    void Update(const QString& phase, std::size_t done, std::size_t total)
    {
        if (phase != FPhase)
            Begin(phase);
        FRows = total;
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

    // What the wait gave, on the waiting line itself.
    void Waited(const QString& text)
    {
        if (!FTerminal)
            return;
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

    std::size_t Rows() const { return FRows; }

private:
    bool FTerminal;
    bool FDrawn = false;
    bool FWaiting = false; // a waiting line is on the terminal
    int FLastTenth = 0; // the first line of a phase is at 10%
    QString FPhase;
    std::size_t FRows = 0;
    QElapsedTimer FClock;
};

class BatchRun {
public:
    explicit BatchRun(const HostOptions& options) : FRun(options.BatchRun), FWindow(options) {}

    ~BatchRun()
    {
        if (FExporter) {
            FExporter->OnProgress = nullptr;
            FExporter->OutputFile.clear();
            FExporter->OpenWhenDone = true;
        }
        Application->OnProgress = nullptr;
        FWindow.UnloadPlugin();
        Application->SetMessageHook(nullptr);
        Application->OnException = nullptr;
    }

    int Run()
    {
        // Every message box and every error of a handler is answered here instead of shown.
        Application->SetMessageHook([this](const QString& text, const QString&, int flags) { return Answer(text, flags); });
        Application->OnException = [this](QObject*, const Exception& error) { Fail(error.Message()); };

        FWindow.show();
        QApplication::setActiveWindow(&FWindow);
        QApplication::processEvents();
        if (!FWindow.LoadPlugin())
            return Failed();
        QApplication::processEvents();
        if (!FindControls())
            return Failed();
        if (!EnterDates() || !TickTypes() || !EnterPrototype() || !Query())
            return Failed();
        // The screen refuses an empty result when Accept is pressed; a scheduler tells that
        // apart from a failure by the status.
        const bool noRows = !FDetail->Active() || FDetail->IsEmpty();
        if (!noRows)
            FProgress.Waiting(QStringLiteral("Consultando los valores agrupados..."));

        FExporter->OutputFile = FRun.OutputFile;
        FExporter->CsvFormat = FRun.CsvFormat;
        // The file is written, not opened: an unattended run has nobody to look at it.
        FExporter->OpenWhenDone = false;
        FExporter->OnProgress = [this](std::size_t done, std::size_t total) {
            FProgress.Update(QStringLiteral("Exportando"), done, total);
        };
        // The copy runs inside Accept; the progress window tells how far its bar got.
        FCopying = true;
        Application->OnProgress = [this](std::size_t done, std::size_t total) {
            if (!FCopying)
                return;
            FCopyTotal = total;
            FProgress.Update(QStringLiteral("Copiando"), done, total);
        };
        FAccept->click();
        Application->OnProgress = nullptr;
        FCopying = false;
        FProgress.Finish();
        if (!FFailure.isEmpty())
            return Failed(noRows ? kBatchNoRows : kBatchFailed);
        const QFileInfo written(FRun.OutputFile);
        if (!written.isFile() || QFileInfo(FExporter->LastFile()) != written) {
            Fail(QStringLiteral("No se generó el archivo %1.").arg(FRun.OutputFile));
            return Failed();
        }
        const std::size_t rows = FProgress.Rows();
        errno = 0;
        if (!PrintLine(QStringLiteral("Archivo generado: %1 (%2 %3).")
                           .arg(FRun.OutputFile).arg(rows).arg(rows == 1 ? QStringLiteral("fila") : QStringLiteral("filas")),
                       stdout)) {
            // Whoever runs the report reads the result from that line: without it the run did not succeed.
            Fail(QStringLiteral("El archivo %1 quedó escrito, pero no se pudo escribir la línea del resultado en la "
                                "salida estándar (%2).").arg(FRun.OutputFile, OutputError(errno)));
            return Failed();
        }
        return kBatchWritten;
    }

private:
    int Answer(const QString& text, int flags)
    {
        // The information before the export starts tells the user the file will open; a batch
        // run writes it instead, so the message is answered and not printed.
        if ((flags & 0xF0) == MB_ICONINFORMATION) {
            // The file is written only after a whole copy: its last state, then the writing, which
            // the exporter reports itself.
            if (FCopying && FCopyTotal > 0)
                FProgress.Update(QStringLiteral("Copiando"), FCopyTotal, FCopyTotal);
            FCopying = false;
            FProgress.Begin(QStringLiteral("Exportando"));
            return IDOK;
        }
        // Anything else the export or the load shows (its failures are plain message boxes) ends the run.
        Fail(text);
        return (flags & 0xF) == MB_YESNO ? IDNO : (flags & 0xF) == MB_OKCANCEL ? IDCANCEL : IDOK;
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

    template <class T>
    T* Control(QObject* parent, const char* name)
    {
        T* control = parent ? parent->findChild<T*>(QLatin1String(name)) : nullptr;
        if (!control)
            Fail(QStringLiteral("El módulo del reporte no tiene el control %1.").arg(QLatin1String(name)));
        return control;
    }

    bool FindControls()
    {
        QWidget* form = FWindow.PluginForm();
        QObject* module = nullptr;
        for (QObject* component : Application->Components())
            if (component->objectName() == QLatin1String(ReportNames::kDataModule))
                module = component;
        FFrom = Control<TEdit>(form, ReportNames::kInitialDate);
        FTo = Control<TEdit>(form, ReportNames::kFinalDate);
        FPrototype = Control<TEdit>(form, ReportNames::kPrototypeCode);
        FQuery = Control<TZXDBQbe>(form, ReportNames::kQuery);
        FAccept = Control<QAbstractButton>(form, ReportNames::kAccept);
        for (std::size_t i = 0; i < ReportNames::kPayrollTypes.size(); ++i)
            FTypes[i] = Control<TCheckBox>(form, ReportNames::kPayrollTypes[i].Box);
        FExporter = Control<TncExcelExport>(module, ReportNames::kExporter);
        FPrototypes = Control<TDataSet>(module, ReportNames::kPrototypes);
        FDetail = Control<TDataSet>(module, ReportNames::kDetail);
        return FFailure.isEmpty();
    }

    // Leaves a box with Tab, as a person does: its exit handler runs on the way out.
    static void PressTab(QWidget* box)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier);
        QApplication::sendEvent(box, &release);
    }

    bool Type(TEdit* box, const QString& text)
    {
        box->setFocus(Qt::TabFocusReason);
        box->SetText(text);
        PressTab(box);
        return FFailure.isEmpty();
    }

    bool EnterDates()
    {
        // Leaving a date box compares it with the other box's date. A person whose new initial
        // date lies past the final date on the screen types the final date first, so neither
        // exit compares against a date about to be replaced.
        TDateTime from = 0, shownTo = 0;
        const bool finalFirst = FRun.From && FRun.To && TryStrToDate(*FRun.From, from)
                                && TryStrToDate(FTo->Text(), shownTo) && from > shownTo;
        if (finalFirst)
            return TypeDate(FTo, *FRun.To, "--to") && TypeDate(FFrom, *FRun.From, "--from");
        return (!FRun.From || TypeDate(FFrom, *FRun.From, "--from")) && (!FRun.To || TypeDate(FTo, *FRun.To, "--to"));
    }

    // The screen's message of a date that does not read leaves the box to be seen; a command
    // line has no box, so the option is named before it.
    bool TypeDate(TEdit* box, const QString& text, const char* option)
    {
        if (Type(box, text))
            return true;
        TDateTime read = 0;
        if (!TryStrToDate(box->Text(), read))
            FFailure = QLatin1String(option) + QStringLiteral(": ") + FFailure;
        return false;
    }

    bool TickTypes()
    {
        for (std::size_t i = 0; i < ReportNames::kPayrollTypes.size(); ++i) {
            const bool wanted = FRun.Types.contains(QLatin1Char(ReportNames::kPayrollTypes[i].Letter));
            if (FTypes[i]->Checked() != wanted)
                FTypes[i]->click();
            if (!FFailure.isEmpty())
                return false;
        }
        return true;
    }

    bool EnterPrototype()
    {
        if (FRun.Prototype.isEmpty())
            return true;
        if (!Type(FPrototype, FRun.Prototype))
            return false;
        // The screen shows this notice in its status band, which nobody reads here: the report
        // then leaves no concept out, which an unattended run should not do silently.
        if (!FPrototypes->Active() || FPrototypes->IsEmpty())
            PrintLine(QString::fromUtf8(ReportTexts::kPrototipoInexistente).arg(FRun.Prototype));
        return true;
    }

    bool Query()
    {
        const std::vector<TCondicionQbe> conditions = FRun.Conditions;
        FQuery->OnPedirCondiciones = [conditions](std::vector<TCondicionQbe>& given) {
            given = conditions;
            return true;
        };
        const QString waiting = QStringLiteral("Consultando el detalle...");
        FProgress.Waiting(waiting);
        FQuery->click();
        FQuery->OnPedirCondiciones = nullptr;
        if (!FFailure.isEmpty())
            return false;
        const int rows = FDetail->Active() ? FDetail->RecordCount() : 0;
        FProgress.Waited(waiting + QLatin1Char(' ') + SpanishLocale().toString(rows)
                         + (rows == 1 ? QStringLiteral(" registro") : QStringLiteral(" registros")));
        return true;
    }

    const BatchOptions& FRun;
    HostWindow FWindow;
    ProgressDisplay FProgress;
    bool FCopying = false;
    std::size_t FCopyTotal = 0;
    QString FFailure;

    TEdit* FFrom = nullptr;
    TEdit* FTo = nullptr;
    TEdit* FPrototype = nullptr;
    TCheckBox* FTypes[ReportNames::kPayrollTypes.size()] = {};
    TZXDBQbe* FQuery = nullptr;
    QAbstractButton* FAccept = nullptr;
    QPointer<TncExcelExport> FExporter;
    TDataSet* FPrototypes = nullptr;
    TDataSet* FDetail = nullptr;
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
