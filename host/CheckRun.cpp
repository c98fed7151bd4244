/*
 * Writes the whole check, problems included, to standard output: first the settings, then what the
 * report's plug-in finds in the database. Each problem is printed as it is met and its name kept,
 * so one run can report several and the last line sums them up. Only a plug-in that cannot be
 * found ends the run early, since the database is reached through its service.
 */
#include "CheckRun.h"
#include "HostOutput.h"
#include "HostSettings.h"
#include "PluginLibrary.h"
#include "ReportService.h"
#include <vcl/ScopeGuard.h>
#include <vcl/Secret.h>

int RunCheck(const HostOptions& options)
{
    PrintLine(QStringLiteral("Configuración en uso:"), stdout);
    for (const QString& line : SettingsInForce(options))
        PrintLine(QStringLiteral("  ") + line, stdout);

    QStringList problems;
    const auto fail = [&](const QString& what, const QString& why) {
        PrintLine(QStringLiteral("%1: ERROR: %2").arg(what, why), stdout);
        problems << what;
    };

    QString error;
    ReportService::TService* service = PluginLibrary::FindService(options.PluginPath, error);
    if (!service) {
        fail(QStringLiteral("Reporte"), error);
        return 1;
    }
    TConnectionSettings connection = ConnectionOf(options);
    // Declared after the connection it refers to, so it runs before that object is destroyed and
    // wipes the password on either return below.
    const auto wipe = vcl::OnScopeExit([&] { WipeText(connection.Password); });
    const int company = options.Company.trimmed().toInt();
    const ReportService::TDatabaseCheck check = service->CheckDatabase(connection, company);
    if (!check.Failure.isEmpty()) {
        fail(QStringLiteral("Base de datos"), check.Failure);
    } else {
        PrintLine(QStringLiteral("Base de datos: abierta: %1.").arg(check.Connection), stdout);
        for (const ReportService::TDatabaseCheck::TTable& table : check.Tables) {
            if (table.Failure.isEmpty())
                PrintLine(QStringLiteral("Tabla %1: se puede leer.").arg(table.Name), stdout);
            else
                fail(QStringLiteral("Tabla %1").arg(table.Name), table.Failure);
        }
        // No count and a count of zero are different answers: the first means the counting failed
        // and carries its reason, the second is a real result. Both make the status 1.
        if (!check.Contracts)
            fail(QStringLiteral("Contratos"), QStringLiteral("no se pudieron contar los de la empresa %1: %2").arg(company).arg(check.ContractsFailure));
        else if (*check.Contracts == 0)
            fail(QStringLiteral("Contratos"), QStringLiteral("la empresa %1 no tiene contratos en la base de datos; revise el código de "
                                                          "empresa (--company, ZENTIX_COMPANY o la clave company).").arg(company));
        else
            PrintLine(QStringLiteral("Contratos de la empresa %1: %2.").arg(company).arg(*check.Contracts), stdout);
    }
    if (problems.isEmpty()) {
        PrintLine(QStringLiteral("Todo en orden: este equipo puede generar el reporte."), stdout);
        return 0;
    }
    PrintLine(QStringLiteral("Hay que revisar: %1.").arg(problems.join(QStringLiteral(", "))), stdout);
    return 1;
}
