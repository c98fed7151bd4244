#include "CheckRun.h"
#include "HostSettings.h"
#include "PluginLibrary.h"
#include "ReportService.h"
#include <vcl/ScopeGuard.h>
#include <vcl/Secret.h>
#include <cstdio>

namespace {

void Print(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stdout, "%s\n", plain.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int RunCheck(const HostOptions& options)
{
    Print(QStringLiteral("Configuración en uso:"));
    for (const QString& line : SettingsInForce(options))
        Print(QStringLiteral("  ") + line);

    QStringList problems;
    const auto fail = [&](const QString& what, const QString& why) {
        Print(QStringLiteral("%1: ERROR: %2").arg(what, why));
        problems << what;
    };

    QString error;
    ReportService::TService* service = PluginLibrary::FindService(options.PluginPath, error);
    if (!service) {
        fail(QStringLiteral("Reporte"), error);
        return 1;
    }
    TConnectionSettings connection = ConnectionOf(options);
    const auto wipe = vcl::OnScopeExit([&] { WipeText(connection.Password); });
    const int company = options.Company.trimmed().toInt();
    const ReportService::TDatabaseCheck check = service->CheckDatabase(connection, company);
    if (!check.Failure.isEmpty()) {
        fail(QStringLiteral("Base de datos"), check.Failure);
    } else {
        Print(QStringLiteral("Base de datos: abierta: %1.").arg(check.Connection));
        for (const ReportService::TDatabaseCheck::TTable& table : check.Tables) {
            if (table.Failure.isEmpty())
                Print(QStringLiteral("Tabla %1: se puede leer.").arg(table.Name));
            else
                fail(QStringLiteral("Tabla %1").arg(table.Name), table.Failure);
        }
        if (!check.Contracts)
            fail(QStringLiteral("Contratos"), QStringLiteral("no se pudieron contar los de la empresa %1: %2").arg(company).arg(check.ContractsFailure));
        else if (*check.Contracts == 0)
            fail(QStringLiteral("Contratos"), QStringLiteral("la empresa %1 no tiene contratos en la base de datos; revise el código de "
                                                          "empresa (--company, ZENTIX_COMPANY o la clave company).").arg(company));
        else
            Print(QStringLiteral("Contratos de la empresa %1: %2.").arg(company).arg(*check.Contracts));
    }
    if (problems.isEmpty()) {
        Print(QStringLiteral("Todo en orden: este equipo puede generar el reporte."));
        return 0;
    }
    Print(QStringLiteral("Hay que revisar: %1.").arg(problems.join(QStringLiteral(", "))));
    return 1;
}
