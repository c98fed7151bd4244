#include "XlsxWorkbookWriter.h"
#include "OrderedPiecePool.h"
#include "ParallelDeflate.h"
#include "ZipSink.h"
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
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

} // namespace

// A piece of a sheet's deflate stream, and what its rows add to the summary.
struct TSheetPiece {
    TDeflatedPiece Deflated;
    TSummaryPart Summary;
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
    FDataSheets = rows == 0 ? 1 : (rows + FRowsPerSheet - 1) / FRowsPerSheet;
    FLayout.NumberFormats = OwnNumberFormats(columns);
    FLayout.Sheets.clear();
    TRowFormatter formatter(columns, FLayout.NumberFormats);
    for (std::size_t s = 0; s < FDataSheets; ++s) {
        const std::size_t first = s * FRowsPerSheet;
        const std::size_t end = std::min(rows, first + FRowsPerSheet);
        TSheetLayout sheet;
        sheet.Name = "Hoja " + std::to_string(s + 1);
        sheet.LastColumn = columns.size() - 1;
        sheet.First = s == 0;
        sheet.FilterLastRow = std::uint32_t(end - first + 1);
        // The sheet's extent ends at its last row with a cell; usually the last row itself.
        sheet.LastRow = 1;
        for (std::size_t row = end; row > first; --row)
            if (formatter.HasCells(row - 1)) {
                sheet.LastRow = std::uint32_t(row - first + 1);
                break;
            }
        FLayout.Sheets.push_back(sheet);
    }
    if (FSummary)
        FLayout.Sheets.push_back(SummaryLayout(*FSummary));
}

std::size_t TXlsxWorkbookWriter::RowsPerPiece()
{
    if (FRows == 0)
        return 1;
    // A sample across the rows tells how long a row's XML is.
    TRowFormatter formatter(FColumns, FLayout.NumberFormats);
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
    for (std::size_t s = 0; s < FDataSheets; ++s) {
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

TSheetPiece TXlsxWorkbookWriter::MakePiece(const TRange& range, TRowFormatter& formatter, std::string& xml,
                                           TPieceWorker& worker) const
{
    const TSheetLayout& sheet = FLayout.Sheets[range.Sheet];
    xml.clear();
    // Room for this piece and its last row, so the buffer is not doubled past it.
    const double rowsBytes = FBytesPerRow * double(range.End - range.First);
    xml.reserve(std::size_t(rowsBytes + rowsBytes / 8) + 4096);
    if (range.FirstOfSheet)
        xml += SheetHead(FColumns, sheet);
    const std::size_t sheetStart = range.Sheet * FRowsPerSheet;
    TSheetPiece piece;
    if (FSummary)
        piece.Summary = TSummaryPart(*FSummary);
    for (std::size_t row = range.First; row < range.End;) {
        // The dataset is read only while progress, which may touch it, does not run.
        const std::shared_lock reading = worker.Hold();
        if (worker.Stopping())
            return {};
        const std::size_t batchEnd = std::min(range.End, row + kRowsPerBatch);
        for (; row < batchEnd; ++row)
            if (formatter.AppendRow(xml, row, std::uint32_t(row - sheetStart + 2)) && FSummary)
                piece.Summary.Add(row);
    }
    if (range.LastOfSheet)
        xml += SheetTail(FColumns, sheet);
    piece.Deflated = DeflatePiece(xml, range.LastOfSheet);
    return piece;
}

void TXlsxWorkbookWriter::Write(int fd)
{
    const std::vector<TRange> ranges = CutRanges(RowsPerPiece());
    // No more threads than pieces, and no more than the address space left can hold.
    const unsigned wanted = unsigned(std::min<std::size_t>(Settings.Threads ? Settings.Threads : ExportThreads(), ranges.size()));
    const unsigned threads = ThreadsWithinMemory(wanted, Settings.PieceBytes);

    TZipSink zip(fd);
    for (const TPart& part : PartsBeforeSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);

    std::size_t rowsWritten = 0;
    TOrderedPool::TProgress progress;
    if (OnProgress || AfterProgress)
        progress = [&] {
            if (OnProgress)
                OnProgress(rowsWritten, FRows);
            if (AfterProgress)
                AfterProgress();
        };
    // Each worker keeps its formatter and its sheet XML buffer from one piece to the next.
    auto newMaker = [this, &ranges] {
        return [this, &ranges, formatter = TRowFormatter(FColumns, FLayout.NumberFormats), xml = std::string()](
                   std::size_t index, TPieceWorker& worker) mutable {
            return MakePiece(ranges[index], formatter, xml, worker);
        };
    };
    TOrderedPiecePool<TSheetPiece> pool(ranges.size(), threads, newMaker, progress, Settings.ProgressInterval);

    TSummaryPart summary = FSummary ? TSummaryPart(*FSummary) : TSummaryPart();
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    for (const TRange& range : ranges) {
        TSheetPiece taken = pool.Take();
        const TDeflatedPiece& piece = taken.Deflated;
        if (FSummary)
            summary.Join(taken.Summary);
        if (range.FirstOfSheet) {
            crc = 0;
            size = 0;
            // The sheet's size, guessed from its first piece with room to spare.
            const std::size_t rows = std::max<std::size_t>(range.End - range.First, 1);
            const double sheetRows = double(FLayout.Sheets[range.Sheet].FilterLastRow);
            const double guess = 2.0 * double(piece.Size) * sheetRows / double(rows);
            zip.BeginRawEntry("xl/worksheets/sheet" + std::to_string(range.Sheet + 1) + ".xml",
                              guess >= double(Settings.Zip64Threshold));
        }
        zip.WriteRaw(piece.Bytes);
        crc = std::uint32_t(CombineCrc(crc, piece));
        size += piece.Size;
        if (range.LastOfSheet)
            zip.EndRawEntry(size, crc);
        // Counted in the next progress call; the last rows once the file is complete, which the
        // caller reports.
        rowsWritten += range.End - range.First;
    }

    if (FSummary)
        zip.AddPart("xl/worksheets/sheet" + std::to_string(FDataSheets + 1) + ".xml",
                    summary.Sheet(FLayout.Sheets.back(), FLayout.NumberFormats));
    for (const TPart& part : PartsAfterSheets(FLayout, FProperties))
        zip.AddPart(part.Name, part.Xml);
    zip.Close();
}

} // namespace xlsx
