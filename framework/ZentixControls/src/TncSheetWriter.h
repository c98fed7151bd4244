#pragma once
// One file format of the exporter. The exporter owns the target, the temporary and the check that
// the dataset stays as it was while it is written; a sheet writer only turns the rows into bytes.
#include "xlsx/XlsxSheet.h"
#include "xlsx/XlsxWorkbookWriter.h"
#include <cstddef>
#include <functional>
#include <vector>

// The rows to write: the dataset's first Count rows, in these columns; or, with Next, the rows of
// the blocks it hands over, each read through the same columns on its own fields.
struct TSheetRows {
    const std::vector<xlsx::TColumn>& Columns;
    // With Next, the rows expected (a guess for progress; 0 when unknown).
    std::size_t Count;
    // Rows written and rows in all, on the calling thread; may raise to stop the writing.
    std::function<void(std::size_t done, std::size_t total)> OnProgress;
    // Runs right after each progress report, while nothing reads the dataset; raises when the
    // dataset changed.
    std::function<void()> CheckUnchanged;
    // The next block of a streamed export, on the calling thread; null at the end. Empty: the
    // rows are the columns' own.
    xlsx::TNextRowBlock Next;
};

class TncSheetWriter {
public:
    virtual ~TncSheetWriter() = default;
    // Writes the whole file through fd, from offset 0; `folder` is the target's folder, for
    // scratch files beside it. Returns the rows written. A failed write raises std::system_error
    // with the system's error; what the callbacks raise passes through.
    virtual std::size_t Write(int fd, int folder, const TSheetRows& rows) = 0;
};
