#pragma once
// A statement read in parts: the number of parts, what the tests' hooks are told (both in
// ReadSessionHooks.cpp), and the threads that read them (TPartRunner).
#include "appserver/ReadSessionHooks.h"
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

namespace appserver {

// The number of parts the grouped or the detail statement is cut in: the hooks' choice, else
// min(cores, ZENTIX_QUERY_THREADS), that variable being min(8, cores) when unset or not a count.
int QueryParts();

// The hooks' employees per part of a read in blocks, 0 when they leave the sizing to the server.
std::size_t ForcedPartEmployees();

void ObserveReadSession(const TReadSessionEvent& event);

// What TPartRunner::Run raises when not every thread could be started: nothing was consumed, so
// the caller may read on one connection instead. A memory shortage where it is not caught.
class EReadersNotStarted : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "readers not started"; }
};

// Runs jobs on threads of their own and waits for all of them, running `consume` (when given) on
// the calling thread meanwhile. The first job to fail, or `consume`, stops the others through the
// interrupts they set and `onStop`, and its exception is raised on the calling thread once every
// thread has ended; the failures that stopping causes are not told. `consume` returning false
// stops them too, without a failure.
class TPartRunner {
public:
    void Run(std::size_t jobs, const std::function<void(std::size_t job)>& job, const std::function<bool()>& consume = {},
             const std::function<void()>& onStop = {});

    // How to stop `job` from another thread, valid until Run returns; called at once when the run
    // is stopping already.
    void SetInterrupt(std::size_t job, std::function<void()> interrupt);
    bool Stopping() const { return FStopping.load(std::memory_order_acquire); }

private:
    void Fail(std::size_t job);
    void Stop(std::size_t except); // under FMutex

    std::mutex FMutex;
    std::function<void()> FOnStop;
    std::vector<std::function<void()>> FInterrupts;
    std::exception_ptr FFirstFailure;
    std::atomic<bool> FStopping{false};
};

} // namespace appserver
