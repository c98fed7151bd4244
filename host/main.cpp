// zentix-host: the human-resources host application that loads the report plug-in.
#include "BatchRun.h"
#include "CheckRun.h"
#include "HostEnvironment.h"
#include "HostOptions.h"
#include "HostPassword.h"
#include "HostWindow.h"
#include <ZentixControls/ExportInterrupts.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    GuardStandardDescriptors();
    // From the first moment: a run ended by a signal says so, however early it comes.
    InstallExportInterruptHandlers();
    // Before anything else runs: no child process, no Qt object, ever sees the variable.
    std::optional<QString> environmentPassword = TakeEnvironmentPassword();

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    HostOptions options;
    QString message;
    int exitCode = 0;
    {
        QCoreApplication probe(argc, argv); // QCommandLineParser needs an application object
        if (!ParseHostOptions(arguments, options, message, exitCode)) {
            std::fprintf(exitCode == 0 ? stdout : stderr, "%s\n", qPrintable(message));
            return exitCode;
        }
    }
    // What the settings files hold that is passed over, said before the run starts (--check lists
    // it with the settings in force).
    if (!options.Check)
        for (const QString& notice : options.Settings.Notices)
            std::fprintf(stderr, "%s\n", qPrintable(notice));
    ProvideRuntimeFolder();
    ReadPassword(options, std::move(environmentPassword));

    if (options.Check) {
        // As the batch: no widget, the password from the environment or the terminal.
        QuietQtMessages();
        IgnoreBrokenPipes();
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zentix-host"));
        InstallSpanishLocale();
        RegisterZNmRpansServer();
        return RunCheck(options);
    }

    if (options.Batch) {
        // The batch builds no widget: no display, no platform plug-in, only the event loop's core.
        QuietQtMessages();
        IgnoreBrokenPipes();
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("zentix-host"));
        InstallSpanishLocale(); // the messages' numbers and dates need no widget translations
        RegisterZNmRpansServer();
        return RunBatch(options);
    }

    if (!ChoosePlatform(false, message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    std::unique_ptr<QApplication> app;
    {
        const QuietPlatformNotes quiet; // a display that does not answer is told below, in Spanish
        app = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setApplicationName(QStringLiteral("zentix-host"));
    if (DisplayUnavailable(message)) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
        return 1;
    }
    // The widgets' own texts (calendar, dialog buttons, context menus) in Spanish whatever LANG says.
    if (!InstallSpanishLocale())
        std::fprintf(stderr, "Aviso: no se encontraron las traducciones de Qt al español; "
                             "algunos textos de los controles aparecerán en inglés.\n");
    RegisterZNmRpansServer();

    int result = 0;
    {
        HostWindow window(options);
        Application->MainForm = &window;
        window.show();
        if (!window.LoadPlugin()) {
            // The host stays up without the report, as a host whose plug-in failed does.
        }
        result = app->exec();
        window.UnloadPlugin();
    }
    return result;
}
