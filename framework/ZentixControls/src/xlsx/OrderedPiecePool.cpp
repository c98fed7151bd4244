/*
 * Runs worker threads that make numbered pieces and hands the finished numbers to the calling
 * thread in order. Work claims a number under FMutex, makes the piece unlocked and then sets its
 * flag in FReady; AwaitNext releases the previous piece, waits for the next flag and runs progress
 * through Report. FReleased and FInFlight limit how far workers run ahead, while the gate and
 * FHold keep progress apart from workers inside Hold. A failure on either side ends in Stop, which
 * wakes every waiter.
 */
#include "OrderedPiecePool.h"
#include <new>
#include <stdexcept>
#include <system_error>

namespace xlsx {

bool TPieceWorker::Stopping() const
{
    return FPool.FStop;
}

std::shared_lock<std::shared_mutex> TPieceWorker::Hold()
{
    {
        std::unique_lock gate(FPool.FGateMutex);
        // FStop opens the gate too, so a worker waiting here cannot keep the destructor's join
        // from finishing.
        FPool.FGateOpen.wait(gate, [&] { return !FPool.FGateClosed || FPool.FStop; });
    }
    return std::shared_lock(FPool.FHold);
}

TOrderedPool::TOrderedPool(std::size_t pieces, unsigned threads, TNewMaker newMaker, TProgress progress,
                           std::chrono::milliseconds interval, bool open)
    : FPieces(pieces), FOpen(open), FProgress(std::move(progress)), FInterval(interval), FReady(InFlightFor(threads)),
      FInFlight(InFlightFor(threads))
{
    // An open pool may start with no pieces, so its thread count is not cut to the pieces known
    // now.
    const std::size_t wanted = open ? std::max(threads, 1u) : std::min<std::size_t>(std::max(threads, 1u), pieces);
    FThreads.reserve(wanted);
    // A thread the system cannot give (its stack does not fit) leaves the work to those started.
    for (std::size_t t = 0; t < wanted; ++t) {
        try {
            FThreads.emplace_back([this, newMaker] { Work(newMaker); });
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    if (FThreads.size() < wanted) {
        if (FThreads.empty())
            throw std::bad_alloc();
        std::lock_guard lock(FMutex);
        // Fewer threads get a smaller bound: with one of two started it drops from 5 to 3. FReady
        // keeps its first size, since running workers already index it modulo that size.
        FInFlight = InFlightFor(unsigned(FThreads.size()));
    }
}

TOrderedPool::~TOrderedPool()
{
    Stop();
    for (std::thread& thread : FThreads)
        thread.join();
}

std::size_t TOrderedPool::InFlightBound() const
{
    std::lock_guard lock(FMutex);
    return FInFlight;
}

void TOrderedPool::Add(std::size_t pieces)
{
    {
        std::lock_guard lock(FMutex);
        if (!FOpen)
            throw std::logic_error("the pool takes no more pieces");
        FPieces += pieces;
    }
    FWorkReady.notify_all();
}

void TOrderedPool::NoMore()
{
    {
        std::lock_guard lock(FMutex);
        FOpen = false;
    }
    FWorkReady.notify_all();
}

void TOrderedPool::Stop()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FWorkReady.notify_all();
    FPieceReady.notify_all();
    {
        // FStop is set under FMutex, but Hold tests it under the gate's mutex. Taking that mutex
        // once means a worker between its test and its sleep is asleep before the notify, so the
        // wake-up is not lost.
        std::lock_guard gate(FGateMutex);
    }
    FGateOpen.notify_all();
}

// Everything a worker does is inside the try: a failure there, an allocation's included, is
// handed to the calling thread and stops the others; none may end the process.
void TOrderedPool::Work(const TNewMaker& newMaker)
{
    try {
        const TMakeInto make = newMaker();
        TPieceWorker worker(*this);
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(FMutex);
                FWorkReady.wait(lock, [&] {
                    return FStop || (FNext >= FPieces && !FOpen) || (FNext < FPieces && FNext < FReleased + FInFlight);
                });
                if (FStop || FNext >= FPieces)
                    return;
                index = FNext++;
            }
            make(index, worker);
            {
                std::lock_guard lock(FMutex);
                FReady[index % FReady.size()] = 1;
            }
            FPieceReady.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard lock(FMutex);
            if (!FFailure)
                FFailure = std::current_exception();
        }
        Stop();
    }
}

void TOrderedPool::Report()
{
    FLastReport = std::chrono::steady_clock::now();
    FReported = true;
    if (!FProgress)
        return;
    {
        std::lock_guard gate(FGateMutex);
        FGateClosed = true;
    }
    // Declared before the exclusive lock, so it is destroyed after it: FHold is free again by the
    // time the gate opens, also when progress raises.
    struct TReopen {
        TOrderedPool& Pool;
        ~TReopen()
        {
            {
                std::lock_guard gate(Pool.FGateMutex);
                Pool.FGateClosed = false;
            }
            Pool.FGateOpen.notify_all();
        }
    } reopen{*this};
    std::unique_lock exclusive(FHold);
    try {
        FProgress();
    } catch (...) {
        Stop();
        throw;
    }
}

std::size_t TOrderedPool::AwaitNext()
{
    if (FTaken >= FPieces)
        throw std::logic_error("every piece is taken");
    const std::size_t index = FTaken;
    {
        std::lock_guard lock(FMutex);
        if (FFailure)
            std::rethrow_exception(FFailure);
        if (FStop)
            throw std::logic_error("the pool has stopped");
        // Asking for piece n gives up piece n-1 and lets workers go one further. With a bound of
        // 5, piece 5 starts only once piece 1 is asked for; it reuses slot 0, which the caller has
        // emptied by then.
        FReleased = index;
    }
    FWorkReady.notify_all();
    if (!FReported || std::chrono::steady_clock::now() - FLastReport >= FInterval)
        Report();
    const std::size_t slot = index % FReady.size();
    for (;;) {
        {
            std::unique_lock lock(FMutex);
            // A timeout leaves the flag unset and falls through to another Report. The floor of 20
            // ms keeps a tiny interval from turning the wait into a busy loop.
            FPieceReady.wait_for(lock, std::max(FInterval, std::chrono::milliseconds(20)),
                                 [&] { return FFailure || FStop || FReady[slot]; });
            if (FFailure)
                std::rethrow_exception(FFailure);
            if (FStop)
                throw std::logic_error("the pool has stopped");
            if (FReady[slot]) {
                FReady[slot] = 0;
                break;
            }
        }
        Report();
    }
    ++FTaken;
    return index;
}

} // namespace xlsx
