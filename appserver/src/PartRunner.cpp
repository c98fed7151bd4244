/*
 * Starts a thread per job, runs the consumer on the calling thread, then joins and rethrows the
 * first failure kept. Jobs, consumer and a failed start share one stop path under FMutex, taken at
 * most once per run. Jobs must return once stopped, because the join has no time limit.
 */
#include "PartRunner.h"
#include <thread>
#include <utility>

namespace appserver {

void TPartRunner::SetInterrupt(std::size_t job, std::function<void()> interrupt)
{
    // Flag and slot are handled under one lock, so a concurrent stop either finds this interrupt
    // stored or is seen here.
    const std::lock_guard lock(FMutex);
    if (Stopping())
        interrupt();
    FInterrupts[job] = std::move(interrupt);
}

void TPartRunner::Fail(std::size_t job)
{
    const std::lock_guard lock(FMutex);
    if (Stopping())
        return; // most likely the stop itself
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
            // Index `jobs` matches no slot, so with 4 jobs Stop(4) spares none of 0 to 3. A job's
            // earlier failure is kept instead.
            Fail(jobs);
        }
    }
    if (consume && !Stopping()) {
        try {
            if (!consume()) {
                const std::lock_guard lock(FMutex);
                // A job may have failed meanwhile; stopping again would repeat the interrupts and
                // FOnStop.
                if (!Stopping())
                    Stop(jobs);
            }
        } catch (...) {
            Fail(jobs);
        }
    }
    for (std::thread& thread : threads)
        thread.join();
    {
        const std::lock_guard lock(FMutex);
        // Cleared only after the joins, since interrupts may refer to the caller's locals.
        FInterrupts.clear();
        FOnStop = nullptr;
    }
    if (FFirstFailure)
        std::rethrow_exception(std::exchange(FFirstFailure, nullptr));
}

} // namespace appserver
