#include "ReportServiceProvider.h"
#include "DNmRpans.h"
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
            struct TBorrado {
                NDCOMConnection& Conexion;
                ~TBorrado() { WipeText(Conexion.ConnectionSettings.Password); }
            } borrado{conexion};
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

    void OpenDatabase() override
    {
        if (FrmNmRpans)
            FrmNmRpans->DCOMCnction->OpenDatabase();
    }
};

} // namespace

ReportService::TService& ServicioDelReporte()
{
    static TServicioDelReporte servicio;
    return servicio;
}
