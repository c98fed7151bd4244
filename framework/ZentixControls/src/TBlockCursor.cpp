/*
 * Reads a query's blocks on a background thread and hands them to the caller one by one through a
 * bounded queue. Read adds blocks and waits while the queue is full; Next takes them and waits
 * while it is empty. FMutex guards the queue, the stop flag and the outcome, and FChanged wakes
 * either side.
 */
#include "ZentixControls/TBlockCursor.h"
#include <new>
#include <system_error>

TBlockCursor::TBlockCursor(IAppServer& server, const QString& providerName, const QString& commandText, const TParams& params,
                           std::vector<TSideStatement> sideStatements)
{
    // A thread that cannot be had means the address space is short: said as any other shortage.
    try {
        FThread = std::thread(&TBlockCursor::Read, this, std::ref(server), providerName, commandText, params,
                              std::move(sideStatements));
    } catch (const std::system_error&) {
        throw std::bad_alloc();
    }
}

TBlockCursor::~TBlockCursor()
{
    {
        const std::lock_guard lock(FMutex);
        // A reader waiting for room wakes, sees FStop and returns false from Receive. The join
        // below still lasts until the server call returns.
        FStop = true;
        FBlocks.clear();
    }
    FChanged.notify_all();
    FThread.join();
}

void TBlockCursor::Read(IAppServer& server, QString providerName, QString commandText, TParams params,
                        std::vector<TSideStatement> sideStatements)
{
    TBlockRead read;
    read.SideStatements = std::move(sideStatements);
    read.Receive = [this](const TDataPacketPtr& block, double done) {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStop || FBlocks.size() < kWaiting; });
        if (FStop)
            return false;
        FBlocks.emplace_back(block, done);
        FChanged.notify_all();
        return true;
    };
    TBlockReadResult result;
    std::exception_ptr failure;
    try {
        result = server.AS_GetRecordsInBlocks(providerName, commandText, params, read);
    } catch (...) {
        // An exception leaving a thread's function would end the program, so it is kept for Next
        // to raise in the caller.
        failure = std::current_exception();
    }
    const std::lock_guard lock(FMutex);
    FResult = std::move(result);
    FFailure = failure;
    FEnded = true;
    FChanged.notify_all();
}

TDataPacketPtr TBlockCursor::Next(double* done)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !FBlocks.empty() || FEnded; });
    // Queued blocks go out before the outcome is looked at, so those received ahead of a failure
    // are still delivered.
    if (!FBlocks.empty()) {
        auto [block, part] = std::move(FBlocks.front());
        FBlocks.pop_front();
        FChanged.notify_all();
        if (done)
            *done = part;
        return block;
    }
    if (FFailure)
        std::rethrow_exception(FFailure);
    if (done)
        *done = 1;
    return nullptr;
}
