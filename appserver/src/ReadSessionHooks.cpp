// The tests' hooks on the reads in parts, and what the server reads of them.
#include "PartRunner.h"
#include <QByteArray>
#include <algorithm>
#include <mutex>
#include <thread>

namespace appserver {
namespace {

std::mutex HooksMutex;
// Callers hold HooksMutex while they use the reference: it is the shared object itself, not a
// copy.
TReadSessionHooks& Hooks()
{
    static TReadSessionHooks hooks;
    return hooks;
}

} // namespace

void SetReadSessionHooks(TReadSessionHooks hooks)
{
    const std::lock_guard lock(HooksMutex);
    Hooks() = std::move(hooks);
}

void ObserveReadSession(const TReadSessionEvent& event)
{
    std::function<void(const TReadSessionEvent&)> observe;
    {
        const std::lock_guard lock(HooksMutex);
        // The copy stays callable even if another thread replaces the hooks before it runs.
        observe = Hooks().Observe;
    }
    if (observe)
        observe(event);
}

std::size_t ForcedPartEmployees()
{
    const std::lock_guard lock(HooksMutex);
    return Hooks().PartEmployees;
}

int QueryParts()
{
    {
        const std::lock_guard lock(HooksMutex);
        if (Hooks().Parts > 0)
            return Hooks().Parts;
    }
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("ZENTIX_QUERY_THREADS", &ok);
    // An unset, non-numeric or non-positive setting falls back to at most 8. On 16 cores that
    // gives 8 and a setting of 12 gives 12; on 4 cores both end as 4.
    const int cap = ok && chosen >= 1 ? chosen : std::min(8, cores);
    return std::min(cores, cap);
}

} // namespace appserver
