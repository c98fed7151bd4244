#pragma once
// Writes the whole workbook through a descriptor: the dataset's rows are cut into ranges of a
// few MB of sheet XML, an ordered piece pool formats and deflates the ranges as pieces of each
// sheet's deflate stream, and the calling thread writes the pieces in order as they complete,
// with a bound on the pieces in flight, so memory is bounded by those pieces and not by the sheet.
// Each thread holds only its piece's buffers; under an address-space limit fewer threads start.
// With a summary, each piece also adds up its rows, the calling thread joins what the pieces add
// (it keeps the distinct combinations of each group, a few tens of bytes each) and writes the
// summary sheet after the data sheets.
//
// The rows come in blocks, each read through fields of its own (WriteBlocks; a dataset's rows are
// one block, Write), the one way to the file: the pieces
// are cut as the blocks arrive, a new block is asked for only while the pieces in flight are under
// the pool's bound, and a block is let go once its pieces are made. The number of sheets is then
// known only at the end, and the parts before the sheets name them all: the sheets' deflated
// pieces wait in a scratch file (never in memory) and each sheet's entry is written at the end,
// its head with the real extent, the pieces copied over, its tail; the large-file fields follow
// the sheet's real size.
//
// Progress is reported on the calling thread only, at least every ~200 ms; an exception raised
// by it (EAbort for a cancel) stops the threads, joins them and propagates. An exception in a
// thread (std::bad_alloc included) is carried over and raised on the calling thread; when no
// thread can be created at all, std::bad_alloc. Failed writes raise
// std::system_error with the system's error.
#include "OrderedPiecePool.h"
#include "XlsxParts.h"
#include "XlsxSheet.h"
#include "XlsxSummary.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct TDocumentProperties;

namespace xlsx {

struct TSheetPiece;
class TPieceWorker;

struct TWriterSettings {
    // Worker threads; 0 takes ZENTIX_EXPORT_THREADS, else one per core.
    unsigned Threads = 0;
    // Sheet XML per piece, about.
    std::size_t PieceBytes = 4u << 20;
    // A sheet whose XML may reach this many bytes gets the zip's large-file fields.
    std::uint64_t Zip64Threshold = 0xFFFFFFFFu;
    // Longest time between two progress calls while pieces are awaited or written.
    std::chrono::milliseconds ProgressInterval{200};
};

// The threads ZENTIX_EXPORT_THREADS asks for, else the machine's cores.
unsigned ExportThreads();

// Of `wanted` writing threads, those whose stacks, allocator arenas and piece buffers fit in the
// address space left under the process's limit (RLIMIT_AS), at least one; `wanted` without a limit.
unsigned ThreadsWithinMemory(unsigned wanted, std::size_t pieceBytes);

// A block of rows of a streamed workbook, read through the workbook's columns on its own fields.
struct TRowBlock {
    std::vector<TColumn> Columns;  // the writer's columns, in order, on this block's fields
    TSummaryColumns Summary;       // the summary's, on this block's fields, when there is one
    std::size_t Rows = 0;
    std::shared_ptr<const void> Owner; // what holds the rows, let go with the block
};
// The next block in order; null when there are no more. Called on the calling thread.
using TNextRowBlock = std::function<std::shared_ptr<const TRowBlock>()>;

class TXlsxWorkbookWriter {
public:
    using TProgress = std::function<void(std::size_t done, std::size_t total)>;
    // Runs on the calling thread while no worker reads the dataset; may raise to stop.
    using TCheck = std::function<void()>;

    // rows: those of the columns' fields, for Write; for WriteBlocks, the rows expected (a guess
    // for progress, 0 when unknown) and the columns need hold none.
    // summary: a last sheet that adds up the rows written, or none; it outlives the writer.
    TXlsxWorkbookWriter(const std::vector<TColumn>& columns, std::size_t rows, std::size_t rowsPerSheet,
                        const TWorkbookLayout& formats, const TDocumentProperties& properties,
                        const TSummarySheet* summary = nullptr);

    TWriterSettings Settings;
    TProgress OnProgress;
    TCheck AfterProgress;

    // Writes the rows the blocks hand over, the sheets' pieces waiting in `scratch` (an empty
    // file open for reading and writing, the caller's to close); returns the rows written.
    std::size_t WriteBlocks(int fd, int scratch, const TNextRowBlock& next);
    // The same for the rows of the columns' own fields, handed over as one block.
    std::size_t Write(int fd, int scratch);

private:
    struct TRange {
        std::shared_ptr<const TRowBlock> Block;
        std::size_t Sheet;
        std::size_t First, End;      // rows of the block
        std::size_t RowBase;         // the place of the block's row 0 among all rows
        std::uint32_t FirstSheetRow; // the sheet row of First
        bool Head, Tail;             // the sheet's head before the rows, its tail after
    };
    struct TWorkerState;

    // Cuts the block's rows into pieces that straddle no sheet; how many.
    std::size_t CutBlock(const std::shared_ptr<const TRowBlock>& block);
    std::size_t RowsPerPiece(const TRowBlock& block);
    TRange RangeAt(std::size_t index);
    TRange TakeRange();
    // Formats the range's rows into the worker's buffer and deflates them; with a summary, adds
    // the rows written to the piece's part of it.
    TSheetPiece MakePiece(const TRange& range, TWorkerState& state, TPieceWorker& worker) const;
    TOrderedPool::TProgress Progress(const std::size_t& rowsWritten) const;

    const std::vector<TColumn>& FColumns;
    std::size_t FRows;
    std::size_t FRowsPerSheet;
    TWorkbookLayout FLayout;
    const TDocumentProperties& FProperties;
    const TSummarySheet* FSummary;
    std::size_t FDataSheets = 1; // the first sheets of FLayout, which hold the rows
    double FBytesPerRow = 1; // sheet XML of a row, from the sample
    std::size_t FRowsPerPiece = 0; // from the sample; 0 until a block with rows came
    std::size_t FRowsCut = 0;      // rows of the ranges cut so far

    // The ranges not yet taken, from piece number FRangesTaken on; workers read them while the
    // caller adds more.
    std::mutex FRangesMutex;
    std::deque<TRange> FRanges;
    std::size_t FRangesTaken = 0;
};

} // namespace xlsx
