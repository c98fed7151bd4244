#include "appserver/ZNmRpansServer.h"
#include "Backend.h"
#include "GroupedParts.h"
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"

namespace {

using appserver::Backend;

// ClientText runs the statement it is sent; Grouped too, in parts read at once when it has the
// report's shape (GroupedParts), handing its rows over in the order of their columns (the
// grouping key's), whatever the engine's grouping gave; Detail too, in parts when it has the detail
// statement's shape, each part's rows in its engine's order.
enum class TProvider { ClientText, Grouped, Detail, Prototype };

// The prototype of a payroll type: its code and name for a company.
const QString PrototypeSql = QStringLiteral(
    "SELECT COD_PROT, NOM_PROT FROM NM_TPROT WHERE (COD_EMPR = :PSM_COD_EMPR) AND (COD_PROT = :PSM_COD_PROT)");

bool FindProvider(const QString& name, TProvider& provider)
{
    const QString trimmed = Trim(name);
    if (trimmed.compare(QLatin1String("DtsPAgrNmRpans"), Qt::CaseInsensitive) == 0) {
        provider = TProvider::Grouped;
        return true;
    }
    if (trimmed.compare(QLatin1String("DtsPNmRpans"), Qt::CaseInsensitive) == 0) {
        provider = TProvider::Detail;
        return true;
    }
    if (trimmed.compare(QLatin1String("DtsPTemporal"), Qt::CaseInsensitive) == 0) {
        provider = TProvider::ClientText;
        return true;
    }
    if (trimmed.compare(QLatin1String("DtsPNmTprot"), Qt::CaseInsensitive) == 0) {
        provider = TProvider::Prototype;
        return true;
    }
    return false;
}

class TZNmRpansServer final : public IAppServer {
public:
    explicit TZNmRpansServer(const TConnectionSettings& settings) : FBackend(appserver::CreateBackend(settings)) {}

    TDataPacketPtr AS_GetRecords(const QString& providerName, const QString& commandText, const TParams& params) override
    {
        TProvider provider;
        if (!FindProvider(providerName, provider))
            throw EDatabaseError(QStringLiteral("El servidor de aplicaciones ZNmRpans.ZNmRpansDmr no tiene el proveedor \"%1\".")
                                     .arg(providerName));
        if (provider == TProvider::Prototype)
            return FBackend->Query(PrototypeSql, params);
        if (Trim(commandText).isEmpty())
            throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no recibió ninguna sentencia SQL.").arg(providerName));
        if (provider == TProvider::Grouped)
            return appserver::QueryGrouped(*FBackend, commandText, params);
        if (provider == TProvider::Detail)
            return appserver::QueryDetail(*FBackend, commandText, params);
        return FBackend->Query(commandText, params);
    }

    // The lightest statement opens the database through the same checks as any query, so the
    // failures read the same as at the first query.
    void OpenDatabase() override { FBackend->Query(QStringLiteral("SELECT 1"), TParams()); }

private:
    std::unique_ptr<Backend> FBackend;
};

} // namespace

void RegisterZNmRpansServer()
{
    RegisterAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), [](const TConnectionSettings& settings) {
        return std::unique_ptr<IAppServer>(std::make_unique<TZNmRpansServer>(settings));
    });
}
