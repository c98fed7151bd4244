/*
 * Answers the host's calls about the report, mostly by passing them on to the report's own units.
 * Running without a screen and checking a database each build a connection and a data module for
 * that one call, so the two share nothing through this object, which has no fields. Both turn
 * exceptions into results: a run tells its sink and returns the outcome, a check fills in failure
 * texts. Opening the database works on the window's connection instead.
 */
#include "ReportServiceProvider.h"
#include "DNmRpans.h"
#include "ReportConditions.h"
#include "ReportNames.h"
#include "ReportStatements.h"
#include "ReportCore.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NDCOMConnection.h>
#include <vcl/Exceptions.h>
#include <vcl/Secret.h>

namespace {

class TServicioDelReporte final : public ReportService::TService {
public:
    ReportRun::TRequest DefaultRequest(int company) const override { return TReportCore::DefaultRequest(company); }

    ReportRun::TOutcome RunWithoutScreen(const ReportRun::TRequest& request, ReportRun::TSink& sink) override
    {
        try {
            // The window's objects stay as they are: this run has a connection and a data module
            // of its own, with the same server identity the main form's connection has.
            NDCOMConnection conexion(nullptr, QStringLiteral("DCOMCnction"));
            conexion.ServerGUID = QStringLiteral(ZENTIX_SERVER_GUID);
            conexion.ServerName = QLatin1String(ReportNames::kServerName);
            conexion.ConnectionSettings = request.Connection;
            // Declared after the connection, so it is destroyed first, on a normal return or an
            // exception alike, and the password is wiped while the connection that holds it still
            // exists.
            struct TBorrado {
                NDCOMConnection& Conexion;
                ~TBorrado() { WipeText(Conexion.ConnectionSettings.Password); }
            } borrado{conexion};
            // Declared after the connection it is linked to, so that it goes before it; the core,
            // which keeps a reference to the module, goes before both.
            TDtmNmRpans modulo(nullptr);
            modulo.EnlazarServidor(&conexion);
            TReportCore nucleo(modulo);
            return nucleo.Run(request, sink);
        } catch (...) {
            // Building the run itself failed (out of memory): the sink hears it as any other end.
            ReportRun::TOutcome fallo;
            fallo.End = ReportRun::TEnd::Failed;
            fallo.Message = FailureMessage(std::current_exception());
            sink.Ended(fallo);
            return fallo;
        }
    }

    std::vector<ReportService::TConditionField> FieldList() const override { return ReportConditions::Fields(); }

    ReportService::TConditionsRead ReadConditions(const QStringList& textos) const override
    {
        return ReportConditions::Read(textos);
    }

    void SetHostChoices(const ReportService::THostChoices& elecciones) override { TomarEleccionesDelAnfitrion(elecciones); }

    void OpenDatabase() override
    {
        // The connection took the host's choices as the window was built.
        if (FrmNmRpans)
            FrmNmRpans->DCOMCnction->OpenDatabase();
    }

    // Failures are kept by stage, so the caller can tell no connection from an unreadable table or
    // a failed count.
    ReportService::TDatabaseCheck CheckDatabase(const TConnectionSettings& settings, int empresa) override
    {
        ReportService::TDatabaseCheck revision;
        try {
            NDCOMConnection conexion(nullptr, QStringLiteral("DCOMCnction"));
            conexion.ServerGUID = QStringLiteral(ZENTIX_SERVER_GUID);
            conexion.ServerName = QLatin1String(ReportNames::kServerName);
            conexion.ConnectionSettings = settings;
            struct TBorrado {
                NDCOMConnection& Conexion;
                ~TBorrado() { WipeText(Conexion.ConnectionSettings.Password); }
            } borrado{conexion};
            try {
                revision.Connection = conexion.AppServer().DescribeConnection();
            } catch (const Exception& e) {
                // Without a connection the later stages could tell nothing more, so the tables
                // stay empty.
                revision.Failure = e.Message();
                return revision;
            }
            for (const char* tabla : ReportStatements::kReportTables) {
                ReportService::TDatabaseCheck::TTable leida{QLatin1String(tabla), {}};
                try {
                    // The records are dropped: only whether the read raises matters.
                    conexion.AppServer().AS_GetRecords(QStringLiteral("DtsPTemporal"),
                                                       QLatin1String(ReportStatements::kTableReadable).arg(QLatin1String(tabla)), TParams());
                } catch (const Exception& e) {
                    leida.Failure = e.Message();
                }
                // Outside the inner try, so a table that failed is listed too: if the second of
                // three cannot be read, there are three entries and only the second has a failure
                // text.
                revision.Tables.push_back(leida);
            }
            try {
                TDtmNmRpans modulo(nullptr);
                modulo.EnlazarServidor(&conexion);
                TReportCore nucleo(modulo);
                revision.Contracts = nucleo.CountContracts(empresa);
            } catch (const Exception& e) {
                revision.ContractsFailure = e.Message();
            }
        } catch (...) {
            // Reached by what the inner handlers don't take, such as a failure to build the
            // connection; results already gathered stay.
            revision.Failure = FailureMessage(std::current_exception());
        }
        return revision;
    }
};

} // namespace

ReportService::TService& ServicioDelReporte()
{
    // Built on the first call and kept until the program ends; callers share it and must not
    // delete it.
    static TServicioDelReporte servicio;
    return servicio;
}
