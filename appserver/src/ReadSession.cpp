/*
 * Keeps one process-wide set of read hooks behind a mutex, settles how many parts a query is read
 * in, and runs such parts as jobs on threads of their own. A run starts the jobs, lets the calling
 * thread consume, then joins the threads and rethrows the first failure. A failure, or a consumer
 * that gives up, sets one stop flag and calls the interrupts the jobs have registered.
 */
#include "ReadSession.h"
#include <QByteArray>
#include <algorithm>
#include <thread>

namespace appserver {
namespace {

std::mutex HooksMutex;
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
        // Copied so that the call below runs unlocked: an observer that sets new hooks would
        // otherwise lock HooksMutex twice.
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
        // A count forced by the hooks is returned as it is, without the limit by cores below.
        if (Hooks().Parts > 0)
            return Hooks().Parts;
    }
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    bool ok = false;
    const int chosen = qEnvironmentVariableIntValue("ZENTIX_QUERY_THREADS", &ok);
    const int cap = ok && chosen >= 1 ? chosen : std::min(8, cores);
    return std::min(cores, cap);
}

void TPartRunner::SetInterrupt(std::size_t job, std::function<void()> interrupt)
{
    const std::lock_guard lock(FMutex);
    // A stop may precede this registration, and Stop has then already gone through the interrupts.
    // The call comes before the move, which takes the function away.
    if (Stopping())
        interrupt();
    FInterrupts[job] = std::move(interrupt);
}

void TPartRunner::Fail(std::size_t job)
{
    const std::lock_guard lock(FMutex);
    if (Stopping())
        return; // most likely the stop itself
    // Needs a caller inside a catch block. Later failures are dropped above.
    FFirstFailure = std::current_exception();
    Stop(job);
}

void TPartRunner::Stop(std::size_t except)
{
    FStopping.store(true, std::memory_order_release);
    for (std::size_t other = 0; other < FInterrupts.size(); ++other)
        if (other != except && FInterrupts[other])
            FInterrupts[other]();
    if (FOnStop)
        FOnStop();
}

void TPartRunner::Run(std::size_t jobs, const std::function<void(std::size_t job)>& job, const std::function<bool()>& consume,
                      const std::function<void()>& onStop)
{
    FInterrupts.assign(jobs, {});
    FOnStop = onStop;
    FFirstFailure = nullptr;
    FStopping.store(false);
    std::vector<std::thread> threads;
    threads.reserve(jobs);
    auto work = [&](std::size_t index) {
        try {
            job(index);
        } catch (...) {
            Fail(index);
        }
    };
    try {
        for (std::size_t index = 0; index < jobs; ++index)
            threads.emplace_back(work, index);
    } catch (...) {
        // No thread left (the address space is short): those started are stopped, nothing is
        // consumed, and the caller reads otherwise.
        try {
            throw EReadersNotStarted();
        } catch (...) {
            // `jobs` is one past the last index, so Stop spares no job.
            Fail(jobs);
        }
    }
    if (consume && !Stopping()) {
        try {
            // Giving up is no failure: Run then returns normally.
            if (!consume()) {
                const std::lock_guard lock(FMutex);
                if (!Stopping())
                    Stop(jobs);
            }
        } catch (...) {
            Fail(jobs);
        }
    }
    // Joined first, because the threads use the local `work` and FFirstFailure is read below
    // without the lock.
    for (std::thread& thread : threads)
        thread.join();
    {
        const std::lock_guard lock(FMutex);
        FInterrupts.clear();
        FOnStop = nullptr;
    }
    if (FFirstFailure)
        std::rethrow_exception(std::exchange(FFirstFailure, nullptr));
}

} // namespace appserver
