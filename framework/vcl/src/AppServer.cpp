/*
 * Maps server names to factories, upper-casing the name both when registering and when looking up
 * so that case does not matter, and keeps one password prompt for the process.
 */
#include "vcl/AppServer.h"
#include "vcl/Exceptions.h"
#include <map>

namespace {
std::map<QString, TAppServerFactory>& Registry()
{
    // Built on first use, so a registration made during static initialization finds the map ready.
    static std::map<QString, TAppServerFactory> registry;
    return registry;
}

TPasswordPrompt& Prompt()
{
    static TPasswordPrompt prompt;
    return prompt;
}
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
    Registry()[serverName.toUpper()] = std::move(factory);
}

std::unique_ptr<IAppServer> CreateAppServer(const QString& serverName, const TConnectionSettings& settings)
{
    auto it = Registry().find(serverName.toUpper());
    // Looking up with operator[] instead would insert an empty factory for an unknown name.
    if (it == Registry().end())
        throw EDatabaseError(QStringLiteral("No se encontró el servidor de aplicaciones \"%1\"...").arg(serverName));
    return it->second(settings);
}
