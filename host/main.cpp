// zentix-host: the human-resources host application that loads the report plug-in.
#include "BatchRun.h"
#include "HostOptions.h"
#include "HostWindow.h"
#include <appserver/ZNmRpansServer.h>
#include <vcl/Application.h>
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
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
    const bool noDisplay = qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    if (noDisplay && options.Batch) {
        // A batch run on a server: the report's widgets live on the offscreen platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (noDisplay) {
        std::fprintf(stderr, "No hay una pantalla disponible (DISPLAY no está definido). "
                             "Ejecute el programa bajo un entorno gráfico o con xvfb-run, o genere la hoja "
                             "sin pantalla con --batch (vea zentix-host --help).\n");
        return 1;
    }
    ReadPassword(options);
    if (options.Batch)
        QuietQtMessages();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zentix-host"));
    // The widgets' own texts (calendar, dialog buttons, context menus) in Spanish whatever LANG says.
    if (!InstallSpanishLocale())
        std::fprintf(stderr, "Aviso: no se encontraron las traducciones de Qt al español; "
                             "algunos textos de los controles aparecerán en inglés.\n");
    RegisterZNmRpansServer();
    if (options.Batch)
        return RunBatch(options);

    int result = 0;
    {
        HostWindow window(options);
        Application->MainForm = &window;
        window.show();
        if (!window.LoadPlugin()) {
            // The host stays up without the report, as a host whose plug-in failed does.
        }
        result = app.exec();
        window.UnloadPlugin();
    }
    return result;
}
