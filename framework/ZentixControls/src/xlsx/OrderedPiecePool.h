#pragma once
// Pieces made by several threads and taken by the caller strictly in order: the workers take
// piece numbers 0, 1, 2, ... in turn and make each with a callable of their own; the caller takes
// the finished pieces one after the other. A piece is in flight from the moment a worker starts
// it until the caller asks for the next one (so the one the caller is using counts); at most two
// per worker and one more are, which bounds the memory by the pieces and not by the whole.
//
// Progress runs on the calling thread while it takes pieces: at the first take, at a take when
// the interval has passed since the last call, and every interval while a piece is awaited; no
// worker is inside Hold meanwhile. An exception from it (EAbort for a cancel) stops the pool and
// propagates. A worker's exception (std::bad_alloc included) stops the others and is raised by
// the next Take. A thread that cannot be created leaves the work to those started; std::bad_alloc
// when none can be. The destructor stops the workers and joins them.
//
// The pieces may be known all at once or as they come (a stream of rows): an open pool starts
// with the pieces known so far, the caller adds more with Add and ends with NoMore; its workers
// wait for the next piece to be added. The caller adds a piece before it takes it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

namespace xlsx {

class TOrderedPool;

// What the making of a piece sees of its pool.
class TPieceWorker {
public:
    // True once the pool stops: the piece being made is no longer wanted.
    bool Stopping() const;
    // Keeps the caller's progress from running until the lock is released; waits first while a
    // progress call is pending, so a steady stream of workers cannot hold it off.
    std::shared_lock<std::shared_mutex> Hold();

private:
    friend class TOrderedPool;
    explicit TPieceWorker(TOrderedPool& pool) : FPool(pool) {}
    TOrderedPool& FPool;
};

// The pool of piece numbers, untyped: the workers, the order, the bound, progress and failure.
class TOrderedPool {
public:
    // Makes piece `index` into the place the caller will take it from.
    using TMakeInto = std::function<void(std::size_t index, TPieceWorker& worker)>;
    // Called once on each worker's thread: that worker's maker, with whatever it keeps between pieces.
    using TNewMaker = std::function<TMakeInto()>;
    using TProgress = std::function<void()>;

    // Pieces in flight at most for this many workers (one at least).
    static std::size_t InFlightFor(unsigned threads) { return 2 * std::size_t(std::max(threads, 1u)) + 1; }

    // Starts `threads` workers (one at least), no more than there are pieces unless more may come
    // (`open`).
    TOrderedPool(std::size_t pieces, unsigned threads, TNewMaker newMaker, TProgress progress,
                 std::chrono::milliseconds interval, bool open = false);
    ~TOrderedPool();
    TOrderedPool(const TOrderedPool&) = delete;
    TOrderedPool& operator=(const TOrderedPool&) = delete;

    // The pieces known so far; the caller's to read.
    std::size_t Pieces() const { return FPieces; }
    unsigned Threads() const { return unsigned(FThreads.size()); }
    std::size_t InFlightBound() const;
    bool AllTaken() const { return FTaken == FPieces; }
    // Pieces known and not yet taken.
    std::size_t Waiting() const { return FPieces - FTaken; }

    // An open pool's next `pieces` pieces; NoMore ends it.
    void Add(std::size_t pieces);
    void NoMore();

    // Waits for the next piece in order and returns its number; the piece before is then done with.
    std::size_t AwaitNext();

private:
    friend class TPieceWorker;

    void Work(const TNewMaker& newMaker);
    void Report();
    void Stop();

    std::size_t FPieces; // written by the caller under FMutex
    bool FOpen;
    const TProgress FProgress;
    const std::chrono::milliseconds FInterval;

    mutable std::mutex FMutex;
    std::condition_variable FWorkReady, FPieceReady;
    std::vector<char> FReady; // by piece number modulo its size, the first bound
    std::size_t FInFlight;
    std::size_t FNext = 0;     // the next piece a worker takes
    std::size_t FReleased = 0; // pieces the caller is done with
    std::exception_ptr FFailure;
    std::atomic<bool> FStop{false};

    // Workers hold the shared side; progress runs under the exclusive side. The gate keeps new
    // holds from starting while progress waits for it.
    std::shared_mutex FHold;
    std::mutex FGateMutex;
    std::condition_variable FGateOpen;
    bool FGateClosed = false;

    std::size_t FTaken = 0; // the caller's alone
    bool FReported = false;
    std::chrono::steady_clock::time_point FLastReport;

    std::vector<std::thread> FThreads;
};

// The pool with its pieces: `TPiece` is default-constructible and movable.
template <class TPiece>
class TOrderedPiecePool {
public:
    using TMake = std::function<TPiece(std::size_t index, TPieceWorker& worker)>;
    using TNewMaker = std::function<TMake()>;

    TOrderedPiecePool(std::size_t pieces, unsigned threads, TNewMaker newMaker, TOrderedPool::TProgress progress = {},
                      std::chrono::milliseconds interval = std::chrono::milliseconds(200), bool open = false)
        : FSlots(TOrderedPool::InFlightFor(threads)),
          FPool(pieces, threads, Into(std::move(newMaker)), std::move(progress), interval, open)
    {
    }

    std::size_t Pieces() const { return FPool.Pieces(); }
    unsigned Threads() const { return FPool.Threads(); }
    std::size_t InFlightBound() const { return FPool.InFlightBound(); }
    bool AllTaken() const { return FPool.AllTaken(); }
    std::size_t Waiting() const { return FPool.Waiting(); }
    void Add(std::size_t pieces) { FPool.Add(pieces); }
    void NoMore() { FPool.NoMore(); }

    // The next piece in order; std::logic_error when all are taken.
    TPiece Take()
    {
        const std::size_t index = FPool.AwaitNext();
        return std::exchange(FSlots[index % FSlots.size()], TPiece{});
    }

private:
    // No two pieces in flight share a slot: the bound never exceeds the slots.
    TOrderedPool::TNewMaker Into(TNewMaker newMaker)
    {
        return [this, newMaker = std::move(newMaker)] {
            return TOrderedPool::TMakeInto([this, make = newMaker()](std::size_t index, TPieceWorker& worker) {
                FSlots[index % FSlots.size()] = make(index, worker);
            });
        };
    }

    std::vector<TPiece> FSlots; // before the pool: its workers write here until joined
    TOrderedPool FPool;
};

} // namespace xlsx
