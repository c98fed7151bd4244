/*
 * Finds application server factories by name without regard to case and holds the process's one
 * password prompt, both in function statics constructed on first use. The default block read runs
 * the side statements, then the main one, and hands that over as a single block.
 */
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include <map>
#include <utility>

namespace {
std::map<QString, TAppServerFactory>& Registry()
{
    static std::map<QString, TAppServerFactory> registry;
    return registry;
}

TPasswordPrompt& Prompt()
{
    static TPasswordPrompt prompt;
    return prompt;
}
}

TBlockReadResult IAppServer::AS_GetRecordsInBlocks(const QString& providerName, const QString& commandText,
                                                   const TParams& params, const TBlockRead& read)
{
    TBlockReadResult result;
    // SideResults and SideFailures stay index for index with SideStatements: a database error
    // leaves an empty packet pointer and its message, and the next statement still runs. Any other
    // exception ends the whole read.
    for (const TSideStatement& side : read.SideStatements) {
        TDataPacketPtr packet;
        QString failure;
        try {
            packet = AS_GetRecords(side.ProviderName, side.CommandText, side.Params);
        } catch (const EDatabaseError& e) {
            failure = e.Message();
        }
        result.SideResults.push_back(std::move(packet));
        result.SideFailures.push_back(failure);
    }
    TDataPacketPtr whole = AS_GetRecords(providerName, commandText, params);
    // Taken out before Receive gets the packet, so the notices travel in the result alone.
    result.Notices = std::exchange(whole->Notices, {});
    result.Stopped = read.Receive && !read.Receive(whole, 1.0);
    return result;
}

void SetPasswordPrompt(TPasswordPrompt prompt)
{
    Prompt() = std::move(prompt);
}

const TPasswordPrompt& PasswordPrompt()
{
    return Prompt();
}

void RegisterAppServer(const QString& serverName, TAppServerFactory factory)
{
    // A second registration under the same name replaces the first.
    Registry()[serverName.toUpper()] = std::move(factory);
}

std::unique_ptr<IAppServer> CreateAppServer(const QString& serverName, const TConnectionSettings& settings)
{
    auto it = Registry().find(serverName.toUpper());
    if (it == Registry().end())
        throw EDatabaseError(QStringLiteral("No se encontró el servidor de aplicaciones \"%1\"...").arg(serverName));
    return it->second(settings);
}
