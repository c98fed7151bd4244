#include "XlsxWorkbookWriter.h"
#include "OrderedPiecePool.h"
#include "ParallelDeflate.h"
#include "ZipSink.h"
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <optional>
#include <pthread.h>
#include <shared_mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace xlsx {

namespace {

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

// Sheet pieces waiting in the scratch file: appended in order, copied over to the zip in large
// chunks.
class TScratch {
public:
    explicit TScratch(int fd) : FFd(fd) {}

    std::uint64_t Size() const { return FSize; }

    void Append(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t n = ::pwrite(FFd, bytes.data(), bytes.size(), off_t(FSize));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::system_error(n < 0 ? errno : ENOSPC, std::generic_category(), "scratch write");
            bytes.remove_prefix(std::size_t(n));
            FSize += std::uint64_t(n);
        }
    }

    // Hands bytes [from, to) to `write` in chunks, calling `between` after each.
    template <class TWrite, class TBetween>
    void CopyOut(std::uint64_t from, std::uint64_t to, TWrite write, TBetween between)
    {
        constexpr std::size_t kChunk = 4u << 20;
        if (FBuffer.size() < kChunk)
            FBuffer.resize(kChunk);
        while (from < to) {
            const ssize_t n = ::pread(FFd, FBuffer.data(), std::size_t(std::min<std::uint64_t>(kChunk, to - from)), off_t(from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw std::system_error(n < 0 ? errno : EIO, std::generic_category(), "scratch read");
            write(std::string_view(FBuffer.data(), std::size_t(n)));
            from += std::uint64_t(n);
            between();
        }
    }

private:
    int FFd;
    std::uint64_t FSize = 0;
    std::string FBuffer;
};

// A data sheet of a streamed workbook: where its pieces wait and what they hold.
struct TSpooledSheet {
    std::uint64_t From = 0, To = 0; // in the scratch file
    std::uint64_t Size = 0;         // sheet XML of the pieces
    std::uint32_t Crc = 0;          // of the pieces
    std::uint32_t LastRow = 1;      // the last sheet row with cells, the header's at least
    std::size_t Rows = 0;
};

} // namespace

// A piece of a sheet's deflate stream, what its rows add to the summary, and its last sheet row
// with cells (0: none).
struct TSheetPiece {
    TDeflatedPiece Deflated;
    TSummaryPart Summary;
    std::uint32_t LastRow = 0;
};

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
                                         const TDocumentProperties& properties, const TSummarySheet* summary)
    : FColumns(columns), FRows(rows), FRowsPerSheet(std::max<std::size_t>(rowsPerSheet, 1)), FLayout(formats),
      FProperties(properties), FSummary(summary)
{
    FLayout.NumberFormats = OwnNumberFormats(columns);
    FLayout.Sheets.clear();
}

// What a worker keeps from one piece to the next: its sheet XML buffer.
struct TXlsxWorkbookWriter::TWorkerState {
    std::string Xml;
};

std::size_t TXlsxWorkbookWriter::CutBlock(const std::shared_ptr<const TRowBlock>& block)
{
    const std::size_t rows = block->Rows;
    if (rows == 0)
        return 0;
    if (FRowsPerPiece == 0)
        FRowsPerPiece = RowsPerPiece(*block);
    std::size_t pieces = 0;
    std::lock_guard lock(FRangesMutex);
    for (std::size_t at = 0; at < rows; ++pieces) {
        const std::size_t inSheet = FRowsCut % FRowsPerSheet;
        const std::size_t next = std::min({rows, at + FRowsPerPiece, at + (FRowsPerSheet - inSheet)});
        FRanges.push_back({block, FRowsCut / FRowsPerSheet, at, next, FRowsCut - at, std::uint32_t(inSheet + 2), false, false});
        FRowsCut += next - at;
        at = next;
    }
    return pieces;
}

std::size_t TXlsxWorkbookWriter::RowsPerPiece(const TRowBlock& block)
{
    const std::size_t rows = block.Rows;
    if (rows == 0)
        return 1;
    // A sample across the rows tells how long a row's XML is.
    TRowFormatter formatter(block.Columns, FLayout.NumberFormats);
    std::string xml;
    const std::size_t samples = std::min(rows, kSampleRows);
    for (std::size_t i = 0; i < samples; ++i)
        formatter.AppendRow(xml, i * rows / samples, 1048576);
    const double perRow = std::max(1.0, double(xml.size()) / double(samples));
    FBytesPerRow = perRow;
    return std::clamp<std::size_t>(std::size_t(double(Settings.PieceBytes) / perRow), 16, 1u << 20);
}

TXlsxWorkbookWriter::TRange TXlsxWorkbookWriter::RangeAt(std::size_t index)
{
    std::lock_guard lock(FRangesMutex);
    return FRanges[index - FRangesTaken];
}

// The next range in order, dropped from the list: its block goes once no worker reads it.
TXlsxWorkbookWriter::TRange TXlsxWorkbookWriter::TakeRange()
{
    std::lock_guard lock(FRangesMutex);
    TRange range = std::move(FRanges.front());
    FRanges.pop_front();
    ++FRangesTaken;
    return range;
}

TSheetPiece TXlsxWorkbookWriter::MakePiece(const TRange& range, TWorkerState& state, TPieceWorker& worker) const
{
    const TRowBlock& block = *range.Block;
    // On the fields of the piece's own block; a formatter is a few strings per column.
    TRowFormatter formatter(block.Columns, FLayout.NumberFormats);
    std::string& xml = state.Xml;
    xml.clear();
    // Room for this piece and its last row, so the buffer is not doubled past it.
    const double rowsBytes = FBytesPerRow * double(range.End - range.First);
    xml.reserve(std::size_t(rowsBytes + rowsBytes / 8) + 4096);
    if (range.Head)
        xml += SheetHead(FColumns, FLayout.Sheets[range.Sheet]);
    TSheetPiece piece;
    if (FSummary)
        piece.Summary = TSummaryPart(*FSummary, block.Summary, FLayout.NumberFormats, range.RowBase);
    for (std::size_t row = range.First; row < range.End;) {
        // The rows are read only while progress, which may touch them, does not run.
        const std::shared_lock reading = worker.Hold();
        if (worker.Stopping())
            return {};
        const std::size_t batchEnd = std::min(range.End, row + kRowsPerBatch);
        for (; row < batchEnd; ++row) {
            const std::uint32_t sheetRow = std::uint32_t(range.FirstSheetRow + (row - range.First));
            if (formatter.AppendRow(xml, row, sheetRow)) {
                piece.LastRow = sheetRow;
                if (FSummary)
                    piece.Summary.Add(row);
            }
        }
    }
    if (range.Tail)
        xml += SheetTail(FColumns, FLayout.Sheets[range.Sheet]);
    piece.Deflated = DeflatePiece(xml, range.Tail);
    return piece;
}

TOrderedPool::TProgress TXlsxWorkbookWriter::Progress(const std::size_t& rowsWritten) const
{
    if (!OnProgress && !AfterProgress)
        return {};
    return [this, &rowsWritten] {
        if (OnProgress)
            OnProgress(rowsWritten, FRows);
        if (AfterProgress)
            AfterProgress();
    };
}

std::size_t TXlsxWorkbookWriter::Write(int fd, int scratchFd)
{
    // The columns' own rows, as the one block of a streamed workbook: one way to the file.
    auto whole = std::make_shared<TRowBlock>();
    whole->Columns = FColumns;
    if (FSummary)
        whole->Summary = SummaryColumnsOf(*FSummary);
    whole->Rows = FRows;
    bool handed = false;
    return WriteBlocks(fd, scratchFd, [&]() -> std::shared_ptr<const TRowBlock> {
        if (handed)
            return nullptr;
        handed = true;
        return whole;
    });
}

std::size_t TXlsxWorkbookWriter::WriteBlocks(int fd, int scratchFd, const TNextRowBlock& next)
{
    const unsigned threads = ThreadsWithinMemory(Settings.Threads ? Settings.Threads : ExportThreads(), Settings.PieceBytes);
    std::size_t rowsWritten = 0;
    auto newMaker = [this] {
        return [this, state = TWorkerState()](std::size_t index, TPieceWorker& worker) mutable {
            return MakePiece(RangeAt(index), state, worker);
        };
    };
    TOrderedPiecePool<TSheetPiece> pool(0, threads, newMaker, Progress(rowsWritten), Settings.ProgressInterval, true);
    // The joined summary reads no field: any block's columns serve it.
    const TSummaryColumns ownColumns = FSummary ? SummaryColumnsOf(*FSummary) : TSummaryColumns();
    TSummaryPart summary = FSummary ? TSummaryPart(*FSummary, ownColumns, FLayout.NumberFormats) : TSummaryPart();

    TScratch scratch(scratchFd);
    std::vector<TSpooledSheet> sheets;
    bool ended = false;
    for (;;) {
        // A new block only while the pieces in flight leave room.
        while (!ended && pool.Waiting() < pool.InFlightBound()) {
            std::shared_ptr<const TRowBlock> block = next();
            if (!block) {
                ended = true;
                pool.NoMore();
                break;
            }
            pool.Add(CutBlock(block));
        }
        if (pool.Waiting() == 0)
            break;
        TSheetPiece taken = pool.Take();
        const TRange range = TakeRange();
        if (FSummary)
            summary.Join(taken.Summary);
        if (sheets.size() <= range.Sheet)
            sheets.push_back({scratch.Size(), scratch.Size()});
        TSpooledSheet& sheet = sheets.back();
        scratch.Append(taken.Deflated.Bytes);
        sheet.To = scratch.Size();
        sheet.Crc = std::uint32_t(CombineCrc(sheet.Crc, taken.Deflated));
        sheet.Size += taken.Deflated.Size;
        sheet.LastRow = std::max(sheet.LastRow, taken.LastRow);
        sheet.Rows += range.End - range.First;
        rowsWritten += range.End - range.First;
    }
    if (sheets.empty())
        sheets.push_back({});

    FDataSheets = sheets.size();
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        TSheetLayout layout;
        layout.Name = "Hoja " + std::to_string(s + 1);
        layout.LastColumn = FColumns.size() - 1;
        layout.First = s == 0;
        layout.FilterLastRow = std::uint32_t(sheets[s].Rows + 1);
        layout.LastRow = sheets[s].LastRow;
        FLayout.Sheets.push_back(layout);
    }
    if (FSummary)
        FLayout.Sheets.push_back(SummaryLayout(*FSummary));
    // The summary's sums are checked before anything of the file is written.
    const std::string summarySheet = FSummary ? summary.Sheet(FLayout.Sheets.back(), FLayout.NumberFormats) : std::string();

    TZipSink zip(fd);
    for (const TPart& part : PartsBeforeSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);
    auto lastReport = std::chrono::steady_clock::now();
    const TOrderedPool::TProgress progress = Progress(rowsWritten);
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        const TSpooledSheet& sheet = sheets[s];
        const TDeflatedPiece head = DeflatePiece(SheetHead(FColumns, FLayout.Sheets[s]), false);
        const TDeflatedPiece tail = DeflatePiece(SheetTail(FColumns, FLayout.Sheets[s]), true);
        const std::uint64_t size = head.Size + sheet.Size + tail.Size;
        zip.BeginRawEntry("xl/worksheets/sheet" + std::to_string(s + 1) + ".xml", size >= Settings.Zip64Threshold);
        zip.WriteRaw(head.Bytes);
        scratch.CopyOut(sheet.From, sheet.To, [&](std::string_view bytes) { zip.WriteRaw(bytes); }, [&] {
            if (progress && std::chrono::steady_clock::now() - lastReport >= Settings.ProgressInterval) {
                progress();
                lastReport = std::chrono::steady_clock::now();
            }
        });
        zip.WriteRaw(tail.Bytes);
        const TDeflatedPiece pieces{std::string(), sheet.Size, sheet.Crc};
        zip.EndRawEntry(size, std::uint32_t(CombineCrc(CombineCrc(head.Crc, pieces), tail)));
    }
    if (FSummary)
        zip.AddPart("xl/worksheets/sheet" + std::to_string(FDataSheets + 1) + ".xml", summarySheet);
    for (const TPart& part : PartsAfterSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);
    zip.Close();
    return rowsWritten;
}

} // namespace xlsx
