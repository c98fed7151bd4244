#include "XlsxWorkbookWriter.h"
#include "ZipSink.h"
#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <cstdio>
#include <map>
#include <optional>
#include <mutex>
#include <new>
#include <pthread.h>
#include <shared_mutex>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace xlsx {

namespace {

using TClock = std::chrono::steady_clock;
// Rows formatted between two looks at the stop flag, and under one hold of the dataset.
constexpr std::size_t kRowsPerBatch = 1024;
constexpr std::size_t kSampleRows = 256;
// Address space glibc reserves whole for the allocator arena of each new thread (64-bit).
constexpr std::uint64_t kArenaBytes = 64u << 20;
// Kept free for the calling thread: the zip's buffers, the small parts, the piece being written.
constexpr std::uint64_t kCallerReserve = 32u << 20;

std::uint64_t DefaultStackBytes()
{
    pthread_attr_t attr;
    std::size_t size = 8u << 20;
    if (pthread_getattr_default_np(&attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    return size;
}

// The address space still free under the process's limit; none when there is no limit.
std::optional<std::uint64_t> AddressSpaceLeft()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm)
        return std::nullopt;
    unsigned long long pages = 0;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return std::nullopt;
    const std::uint64_t used = pages * std::uint64_t(sysconf(_SC_PAGESIZE));
    return used < limit.rlim_cur ? std::uint64_t(limit.rlim_cur) - used : 0;
}

} // namespace

unsigned ThreadsWithinMemory(unsigned wanted, std::size_t pieceBytes)
{
    const std::optional<std::uint64_t> left = AddressSpaceLeft();
    if (!left)
        return wanted;
    // A thread's stack and arena, the sheet XML of its piece with its last row, the deflated
    // output, zlib's state, and the two finished pieces it may keep waiting.
    const std::uint64_t perThread = DefaultStackBytes() + kArenaBytes + 2 * std::uint64_t(pieceBytes) + (1u << 20);
    const std::uint64_t room = *left > kCallerReserve ? *left - kCallerReserve : 0;
    return unsigned(std::clamp<std::uint64_t>(room / perThread, 1, wanted));
}

unsigned ExportThreads()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("ZENTIX_EXPORT_THREADS", &ok);
    if (ok && configured >= 1)
        return unsigned(std::min(configured, 256));
    return std::max(1u, std::thread::hardware_concurrency());
}

TXlsxWorkbookWriter::TXlsxWorkbookWriter(const std::vector<TColumn>& columns, std::size_t rows,
                                         std::size_t rowsPerSheet, const TWorkbookLayout& formats,
                                         const TDocumentProperties& properties)
    : FColumns(columns), FRows(rows), FRowsPerSheet(std::max<std::size_t>(rowsPerSheet, 1)), FLayout(formats),
      FProperties(properties)
{
    const std::size_t sheets = rows == 0 ? 1 : (rows + FRowsPerSheet - 1) / FRowsPerSheet;
    FLayout.LastColumn = columns.size() - 1;
    FLayout.SheetNames.clear();
    FLayout.FilterLastRows.clear();
    TRowFormatter formatter(columns);
    for (std::size_t s = 0; s < sheets; ++s) {
        const std::size_t first = s * FRowsPerSheet;
        const std::size_t end = std::min(rows, first + FRowsPerSheet);
        TSheetLayout sheet;
        sheet.Name = "Hoja " + std::to_string(s + 1);
        sheet.First = s == 0;
        sheet.FilterLastRow = std::uint32_t(end - first + 1);
        // The sheet's extent ends at its last row with a cell; usually the last row itself.
        sheet.LastRow = 1;
        for (std::size_t row = end; row > first; --row)
            if (formatter.HasCells(row - 1)) {
                sheet.LastRow = std::uint32_t(row - first + 1);
                break;
            }
        FLayout.SheetNames.push_back(sheet.Name);
        FLayout.FilterLastRows.push_back(sheet.FilterLastRow);
        FSheets.push_back(sheet);
    }
}

std::size_t TXlsxWorkbookWriter::RowsPerPiece()
{
    if (FRows == 0)
        return 1;
    // A sample across the rows tells how long a row's XML is.
    TRowFormatter formatter(FColumns);
    std::string xml;
    const std::size_t samples = std::min(FRows, kSampleRows);
    for (std::size_t i = 0; i < samples; ++i)
        formatter.AppendRow(xml, i * FRows / samples, 1048576);
    const double perRow = std::max(1.0, double(xml.size()) / double(samples));
    FBytesPerRow = perRow;
    return std::clamp<std::size_t>(std::size_t(double(Settings.PieceBytes) / perRow), 16, 1u << 20);
}

std::vector<TXlsxWorkbookWriter::TRange> TXlsxWorkbookWriter::CutRanges(std::size_t rowsPerPiece) const
{
    std::vector<TRange> ranges;
    for (std::size_t s = 0; s < FSheets.size(); ++s) {
        const std::size_t first = s * FRowsPerSheet;
        const std::size_t end = std::min(FRows, first + FRowsPerSheet);
        std::size_t at = first;
        do {
            const std::size_t next = std::min(end, at + rowsPerPiece);
            ranges.push_back({s, at, next, at == first, next == end});
            at = next;
        } while (at < end);
    }
    return ranges;
}

void TXlsxWorkbookWriter::Write(int fd)
{
    const std::vector<TRange> ranges = CutRanges(RowsPerPiece());
    // No more threads than pieces, and no more than the address space left can hold.
    const unsigned wanted = unsigned(std::min<std::size_t>(Settings.Threads ? Settings.Threads : ExportThreads(), ranges.size()));
    const unsigned threads = ThreadsWithinMemory(wanted, Settings.PieceBytes);
    std::size_t maxInFlight = 2 * std::size_t(threads) + 1;

    TZipSink zip(fd);
    for (const TPart& part : PartsBeforeSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);

    std::mutex mutex;
    std::condition_variable workReady, pieceReady;
    std::map<std::size_t, TDeflatedPiece> finished;
    std::size_t nextRange = 0, written = 0;
    std::exception_ptr failure;
    std::atomic<bool> stop{false};
    // Workers read the dataset under the shared side; progress runs under the exclusive side, so
    // whatever it does to the dataset never meets a reading worker. The gate keeps new batches
    // from starting while progress waits, so a steady stream of readers cannot hold it off.
    std::shared_mutex dataset;
    std::mutex gateMutex;
    std::condition_variable gateOpen;
    bool gateClosed = false;

    // Everything a worker does is inside the try: a failure there, an allocation's included, is
    // handed to the calling thread and stops the others; none may end the process.
    auto work = [&] {
        try {
            TRowFormatter formatter(FColumns);
            std::string xml;
            for (;;) {
                std::size_t index;
                {
                    std::unique_lock lock(mutex);
                    workReady.wait(lock, [&] {
                        return stop || nextRange >= ranges.size() || nextRange < written + maxInFlight;
                    });
                    if (stop || nextRange >= ranges.size())
                        return;
                    index = nextRange++;
                }
                const TRange& range = ranges[index];
                const TSheetLayout& sheet = FSheets[range.Sheet];
                xml.clear();
                // Room for this piece and its last row, so the buffer is not doubled past it.
                const double rowsBytes = FBytesPerRow * double(range.End - range.First);
                xml.reserve(std::size_t(rowsBytes + rowsBytes / 8) + 4096);
                if (range.FirstOfSheet)
                    xml += SheetHead(FColumns, sheet);
                const std::size_t sheetStart = range.Sheet * FRowsPerSheet;
                for (std::size_t row = range.First; row < range.End;) {
                    {
                        std::unique_lock gate(gateMutex);
                        gateOpen.wait(gate, [&] { return !gateClosed; });
                    }
                    if (stop)
                        return;
                    const std::size_t batchEnd = std::min(range.End, row + kRowsPerBatch);
                    std::shared_lock reading(dataset);
                    for (; row < batchEnd; ++row)
                        formatter.AppendRow(xml, row, std::uint32_t(row - sheetStart + 2));
                }
                if (range.LastOfSheet)
                    xml += SheetTail(FColumns, sheet);
                TDeflatedPiece piece = DeflatePiece(xml, range.LastOfSheet);
                {
                    std::lock_guard lock(mutex);
                    finished.emplace(index, std::move(piece));
                }
                pieceReady.notify_one();
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
            }
            pieceReady.notify_all();
            workReady.notify_all();
        }
    };

    // However the writing ends, the workers stop and are joined before anything unwinds further.
    struct TPool {
        std::vector<std::thread> Threads;
        std::atomic<bool>& Stop;
        std::mutex& Mutex;
        std::condition_variable& WorkReady;
        ~TPool()
        {
            {
                std::lock_guard lock(Mutex);
                Stop = true;
            }
            WorkReady.notify_all();
            for (std::thread& t : Threads)
                t.join();
        }
    } pool{{}, stop, mutex, workReady};
    // A thread the system cannot give (its stack does not fit) leaves the work to those started.
    pool.Threads.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        try {
            pool.Threads.emplace_back(work);
        } catch (const std::system_error&) {
            if (pool.Threads.empty())
                throw std::bad_alloc();
            std::lock_guard lock(mutex);
            maxInFlight = 2 * pool.Threads.size() + 1;
            break;
        }
    }

    std::size_t rowsWritten = 0;
    auto lastReport = TClock::now();
    auto report = [&] {
        lastReport = TClock::now();
        if (!OnProgress && !AfterProgress)
            return;
        {
            std::lock_guard gate(gateMutex);
            gateClosed = true;
        }
        struct TReopen {
            std::mutex& Mutex;
            std::condition_variable& Open;
            bool& Closed;
            ~TReopen()
            {
                {
                    std::lock_guard gate(Mutex);
                    Closed = false;
                }
                Open.notify_all();
            }
        } reopen{gateMutex, gateOpen, gateClosed};
        std::unique_lock exclusive(dataset);
        if (OnProgress)
            OnProgress(rowsWritten, FRows);
        if (AfterProgress)
            AfterProgress();
    };

    report();
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        TDeflatedPiece piece;
        for (;;) {
            bool ready = false;
            {
                std::unique_lock lock(mutex);
                pieceReady.wait_for(lock, std::max(Settings.ProgressInterval, std::chrono::milliseconds(20)), [&] { return failure || finished.count(i) != 0; });
                if (failure)
                    std::rethrow_exception(failure);
                auto found = finished.find(i);
                if (found != finished.end()) {
                    piece = std::move(found->second);
                    finished.erase(found);
                    ready = true;
                }
            }
            if (ready)
                break;
            report();
        }
        const TRange& range = ranges[i];
        if (range.FirstOfSheet) {
            crc = 0;
            size = 0;
            // The sheet's size, guessed from its first piece with room to spare.
            const std::size_t rows = std::max<std::size_t>(range.End - range.First, 1);
            const double sheetRows = double(FSheets[range.Sheet].FilterLastRow);
            const double guess = 2.0 * double(piece.Size) * sheetRows / double(rows);
            zip.BeginRawEntry("xl/worksheets/sheet" + std::to_string(range.Sheet + 1) + ".xml",
                              guess >= double(Settings.Zip64Threshold));
        }
        zip.WriteRaw(piece.Bytes);
        crc = std::uint32_t(CombineCrc(crc, piece));
        size += piece.Size;
        if (range.LastOfSheet)
            zip.EndRawEntry(size, crc);
        rowsWritten += range.End - range.First;
        {
            std::lock_guard lock(mutex);
            written = i + 1;
        }
        workReady.notify_all();
        // The last rows count once the file is complete, which the caller reports.
        if (i + 1 < ranges.size() && TClock::now() - lastReport >= Settings.ProgressInterval)
            report();
    }

    for (const TPart& part : PartsAfterSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);
    zip.Close();
}

} // namespace xlsx
