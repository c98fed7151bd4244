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
        const TProvider provider = CheckedProvider(providerName, commandText);
        if (provider == TProvider::Prototype)
            return FBackend->Query(PrototypeSql, params);
        if (provider == TProvider::Grouped)
            return appserver::QueryGrouped(*FBackend, commandText, params);
        if (provider == TProvider::Detail)
            return appserver::QueryDetail(*FBackend, commandText, params);
        return FBackend->Query(commandText, params);
    }

    // The grouped provider's statement in many small parts on one session, the side statements
    // alongside on connections of their own, each as its provider runs it but whole. Without
    // such a session the side statements run first, then the statement as AS_GetRecords runs it,
    // handed over in blocks cut from the whole result: its memory is then the whole result's, as
    // for the window's query.
    TBlockReadResult AS_GetRecordsInBlocks(const QString& providerName, const QString& commandText, const TParams& params,
                                           const TBlockRead& read) override
    {
        if (CheckedProvider(providerName, commandText) != TProvider::Grouped)
            return IAppServer::AS_GetRecordsInBlocks(providerName, commandText, params, read);
        std::vector<appserver::TSideQuery> sides;
        std::vector<QString> refusals;
        for (const TSideStatement& side : read.SideStatements) {
            appserver::TSideQuery query;
            QString refusal;
            try {
                const TProvider provider = CheckedProvider(side.ProviderName, side.CommandText);
                query.Statement = {provider == TProvider::Prototype ? PrototypeSql : side.CommandText, side.Params};
                query.Ordered = provider == TProvider::Grouped;
            } catch (const EDatabaseError& e) {
                refusal = e.Message();
                query.Statement = {QStringLiteral("SELECT 1"), TParams()}; // its place kept; its result is not told
            }
            sides.push_back(std::move(query));
            refusals.push_back(refusal);
        }
        if (std::optional<TBlockReadResult> result = appserver::QueryGroupedInBlocks(*FBackend, commandText, params, read, sides)) {
            for (std::size_t k = 0; k < refusals.size(); ++k)
                if (!refusals[k].isEmpty()) {
                    result->SideResults[k] = nullptr;
                    result->SideFailures[k] = refusals[k];
                }
            return std::move(*result);
        }
        TBlockReadResult result;
        for (const TSideStatement& side : read.SideStatements) {
            QString failure;
            try {
                result.SideResults.push_back(AS_GetRecords(side.ProviderName, side.CommandText, side.Params));
            } catch (const EDatabaseError& e) {
                result.SideResults.push_back(nullptr);
                failure = e.Message();
            }
            result.SideFailures.push_back(failure);
        }
        const TDataPacketPtr whole = appserver::QueryGrouped(*FBackend, commandText, params);
        result.Notices = whole->Notices;
        result.Stopped = !appserver::HandOverInBlocks(*whole, read);
        return result;
    }

    // The lightest statement opens the database through the same checks as any query, so the
    // failures read the same as at the first query.
    void OpenDatabase() override { FBackend->Query(QStringLiteral("SELECT 1"), TParams()); }

    QString DescribeConnection() override
    {
        OpenDatabase();
        return FBackend->DescribeConnection();
    }

private:
    static TProvider CheckedProvider(const QString& providerName, const QString& commandText)
    {
        TProvider provider;
        if (!FindProvider(providerName, provider))
            throw EDatabaseError(QStringLiteral("El servidor de aplicaciones ZNmRpans.ZNmRpansDmr no tiene el proveedor \"%1\".")
                                     .arg(providerName));
        if (provider != TProvider::Prototype && Trim(commandText).isEmpty())
            throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no recibió ninguna sentencia SQL.").arg(providerName));
        return provider;
    }

    std::unique_ptr<Backend> FBackend;
};

} // namespace

void RegisterZNmRpansServer()
{
    RegisterAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), [](const TConnectionSettings& settings) {
        return std::unique_ptr<IAppServer>(std::make_unique<TZNmRpansServer>(settings));
    });
}
