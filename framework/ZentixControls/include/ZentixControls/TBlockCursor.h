#pragma once
// A provider's result taken block by block where the taker wants it: the server hands the blocks
// over on a thread of this cursor's own, and Next gives them, in order, on the caller's. At most
// two wait between the two, so the server reads ahead only as far as its own bound lets it, and
// the caller that writes each block somewhere (the batch's file) holds a few blocks, never the
// result.
#include "ZentixControls/ZentixControlsExport.h"
#include "vcl/AppServer.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ZENTIXCONTROLS_EXPORT TBlockCursor {
public:
    // Starts the reading; `server` outlives the cursor. std::bad_alloc when no thread can be had.
    TBlockCursor(IAppServer& server, const QString& providerName, const QString& commandText, const TParams& params,
                 std::vector<TSideStatement> sideStatements);
    // Stops a reading not yet ended (the server stops its readers) and waits for it.
    ~TBlockCursor();
    TBlockCursor(const TBlockCursor&) = delete;
    TBlockCursor& operator=(const TBlockCursor&) = delete;

    // The next block, and the part of the whole read so far (0..1); null once every block came.
    // Raises what the reading raised, once the blocks before the failure were taken.
    TDataPacketPtr Next(double* done = nullptr);
    // Once Next gave null: the side statements' results and the notices of the whole result.
    const TBlockReadResult& Result() const { return FResult; }

private:
    void Read(IAppServer& server, QString providerName, QString commandText, TParams params,
              std::vector<TSideStatement> sideStatements);

    static constexpr std::size_t kWaiting = 2;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<std::pair<TDataPacketPtr, double>> FBlocks;
    bool FStop = false;
    bool FEnded = false;
    std::exception_ptr FFailure;
    TBlockReadResult FResult;
    std::thread FThread; // started once the rest is in place
};
