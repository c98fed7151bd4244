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
// Progress is reported on the calling thread only, at least every ~200 ms; an exception raised
// by it (EAbort for a cancel) stops the threads, joins them and propagates. An exception in a
// thread (std::bad_alloc included) is carried over and raised on the calling thread; when no
// thread can be created at all, std::bad_alloc. Failed writes raise
// std::system_error with the system's error.
#include "XlsxParts.h"
#include "XlsxSheet.h"
#include "XlsxSummary.h"
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

class TXlsxWorkbookWriter {
public:
    using TProgress = std::function<void(std::size_t done, std::size_t total)>;
    // Runs on the calling thread while no worker reads the dataset; may raise to stop.
    using TCheck = std::function<void()>;

    // summary: a last sheet that adds up the rows written, or none; it outlives the writer.
    TXlsxWorkbookWriter(const std::vector<TColumn>& columns, std::size_t rows, std::size_t rowsPerSheet,
                        const TWorkbookLayout& formats, const TDocumentProperties& properties,
                        const TSummarySheet* summary = nullptr);

    TWriterSettings Settings;
    TProgress OnProgress;
    TCheck AfterProgress;

    void Write(int fd);

private:
    struct TRange {
        std::size_t Sheet;
        std::size_t First, End; // dataset rows
        bool FirstOfSheet, LastOfSheet;
    };

    std::vector<TRange> CutRanges(std::size_t rowsPerPiece) const;
    std::size_t RowsPerPiece();
    // Formats the range's rows into `xml` (the worker's, reused) and deflates them; with a
    // summary, adds the rows written to the piece's part of it.
    TSheetPiece MakePiece(const TRange& range, TRowFormatter& formatter, std::string& xml, TPieceWorker& worker) const;

    const std::vector<TColumn>& FColumns;
    std::size_t FRows;
    std::size_t FRowsPerSheet;
    TWorkbookLayout FLayout;
    const TDocumentProperties& FProperties;
    const TSummarySheet* FSummary;
    std::size_t FDataSheets = 1; // the first sheets of FLayout, which hold the rows
    double FBytesPerRow = 1; // sheet XML of a row, from the sample
};

} // namespace xlsx
