#include "HostOptions.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

bool ParseHostOptions(const QStringList& arguments, HostOptions& options, QString& message, int& exitCode)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Aplicación anfitriona del Reporte DANE Minavel: carga el módulo del reporte y lo muestra.\n"
        "La contraseña se toma de la variable de entorno ZENTIX_PASSWORD o se pide por la terminal;\n"
        "nunca se pasa en la línea de órdenes."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption protocol(QStringLiteral("protocol"),
        QStringLiteral("Motor de la base de datos: SQLITE (por omisión) o POSTGRESQL."), QStringLiteral("protocolo"), options.Protocol);
    const QCommandLineOption server(QStringLiteral("server"),
        QStringLiteral("Archivo de la base SQLite, o servidor PostgreSQL como equipo[:puerto]."), QStringLiteral("servidor"));
    const QCommandLineOption alias(QStringLiteral("alias"), QStringLiteral("Base de datos PostgreSQL (alias de la conexión)."), QStringLiteral("alias"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuario de la base de datos."), QStringLiteral("usuario"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("Código de la empresa (entero; por omisión 1)."), QStringLiteral("empresa"), options.Company);
    const QCommandLineOption hpv(QStringLiteral("hpv"), QStringLiteral("Línea de parámetros adicionales para el módulo."), QStringLiteral("línea"));
    const QCommandLineOption versionDate(QStringLiteral("version-date"),
        QStringLiteral("Versión y fecha del cliente, separadas por \";\" (por ejemplo 7.3.2;20/02/2018)."), QStringLiteral("versión;fecha"));
    const QCommandLineOption plugin(QStringLiteral("plugin"), QStringLiteral("Ruta del módulo del reporte (por omisión el instalado junto al programa)."), QStringLiteral("ruta"));
    parser.addOptions({help, protocol, server, alias, user, company, hpv, versionDate, plugin});

    if (!parser.parse(arguments)) {
        message = parser.errorText() + QStringLiteral("\n\n") + parser.helpText();
        exitCode = 2;
        return false;
    }
    if (parser.isSet(help)) {
        message = parser.helpText();
        exitCode = 0;
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        message = QStringLiteral("Argumento no reconocido: %1\n\n").arg(parser.positionalArguments().first()) + parser.helpText();
        exitCode = 2;
        return false;
    }
    options.Protocol = parser.value(protocol);
    options.Server = parser.value(server);
    options.Alias = parser.value(alias);
    options.User = parser.value(user);
    options.Company = parser.value(company);
    options.Hpv = parser.value(hpv);
    options.VersionDate = parser.value(versionDate);
    options.PluginPath = parser.value(plugin);
    bool ok = false;
    options.Company.trimmed().toInt(&ok);
    if (!ok) {
        message = QStringLiteral("El código de empresa debe ser un número entero: %1").arg(options.Company);
        exitCode = 2;
        return false;
    }
    return true;
}

void ReadPassword(HostOptions& options)
{
    const QByteArray fromEnvironment = qgetenv("ZENTIX_PASSWORD");
    if (!fromEnvironment.isNull()) {
        options.Password = QString::fromLocal8Bit(fromEnvironment);
        return;
    }
    if (options.Protocol.compare(QStringLiteral("POSTGRESQL"), Qt::CaseInsensitive) != 0 || !isatty(STDIN_FILENO))
        return;
    std::fprintf(stderr, "Contraseña de %s: ", qPrintable(options.User));
    std::fflush(stderr);
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios silent = saved;
        silent.c_lflag &= ~ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &silent);
    }
    char buffer[512] = {};
    if (std::fgets(buffer, sizeof buffer, stdin)) {
        QString text = QString::fromLocal8Bit(buffer);
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        options.Password = text;
    }
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fputc('\n', stderr);
    volatile char* wipe = buffer;
    for (std::size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
}
