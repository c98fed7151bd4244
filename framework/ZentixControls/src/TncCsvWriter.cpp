#include "TncCsvWriter.h"
#include "TncExcelExportFiles.h"
#include "vcl/DateTime.h"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {

constexpr std::size_t kProgressStep = 4096;
constexpr std::size_t kBufferBytes = std::size_t(1) << 16;

using xlsx::TCellKind;

// Collects lines and hands them to the descriptor in large pieces, checking every write.
class TOutput {
public:
    TOutput(int fd, TncExcelExport::TCsvFormat format, const QString& folder)
        : FFd(fd), FFolder(folder), FExcel(format == TncExcelExport::TCsvFormat::Excel),
          FSeparator(FExcel ? ';' : ','), FQuoted(FExcel ? ";\"\r\n" : ",\"\r\n")
    {
        // The size is tested only at line ends, so the buffer can pass 64 KiB by part of a line;
        // the spare 4096 bytes hold that without growing.
        FBuffer.reserve(kBufferBytes + 4096);
        if (FExcel)
            FBuffer += "\xEF\xBB\xBF";
    }

    // A text a spreadsheet would take for a formula (or a sign) gets a leading quote, so that
    // opening the file never runs it.
    void Text(std::string_view text)
    {
        const bool inert = text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos;
        // A NUL would end the text for most readers: it is written as U+FFFD, never raw.
        const bool nul = text.find('\0') != std::string_view::npos;
        if (!nul && text.find_first_of(FQuoted) == std::string_view::npos) {
            if (!inert)
                FBuffer += '\'';
            FBuffer.append(text);
            return;
        }
        FBuffer += '"';
        if (!inert)
            FBuffer += '\'';
        for (const char c : text) {
            if (c == '\0') {
                FBuffer += "\xEF\xBF\xBD";
                continue;
            }
            if (c == '"')
                FBuffer += '"';
            FBuffer += c;
        }
        FBuffer += '"';
    }

    void Integer(std::int64_t value)
    {
        // The longest 64-bit value, with its sign, takes 20 characters, so the conversion cannot
        // run out of room.
        char digits[24];
        FBuffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    // Fixed notation, never an exponent, exactly the stored double. The export refuses values
    // that are not finite before anything is written.
    void Amount(double value)
    {
        // Marks where this number begins, so that the swap of point for comma leaves earlier
        // fields alone: 1234.5 becomes 1234,5, and a point in a text before it stays.
        const std::size_t start = FBuffer.size();
        xlsx::AppendShortestNumber(FBuffer, value, true);
        if (FExcel)
            std::replace(FBuffer.begin() + std::ptrdiff_t(start), FBuffer.end(), '.', ',');
    }

    void Identification(double value)
    {
        char digits[400]; // the longest fixed double has 309 integer digits
        // Fixed notation with precision 0 gives neither point nor exponent: 1.5e10 is written
        // 15000000000.
        FBuffer.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr);
    }

    void Date(TDateTime value)
    {
        int year, month, day, hour, minute, second, millisecond;
        DecodeDate(value, year, month, day);
        if (year == 0) // not finite or outside years 1 to 9999
            return;
        DecodeTime(value, hour, minute, second, millisecond);
        char text[32];
        int length = std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
        // The time appears only when hour, minute or second is not zero; milliseconds alone do not
        // count. 5 March 2024 at 14:07 gives 05/03/2024 14:07:00, and at midnight just 05/03/2024.
        if (hour || minute || second)
            length += std::snprintf(text + length, sizeof text - length, " %02d:%02d:%02d", hour, minute, second);
        FBuffer.append(text, std::size_t(length));
    }

    void Separator() { FBuffer += FSeparator; }

    // Ends the line and empties the buffer only here, between lines, once it holds 65536 bytes or
    // more.
    void EndLine()
    {
        FBuffer += "\r\n";
        if (FBuffer.size() >= kBufferBytes)
            Flush();
    }

    void Flush()
    {
        std::size_t at = 0;
        while (at < FBuffer.size()) {
            // write may take fewer bytes than offered. Of 70000 bytes, a first call that takes
            // 65536 leaves 4464 for the next, which starts at the new offset.
            const ssize_t n = ::write(FFd, FBuffer.data() + at, FBuffer.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                throw std::system_error(TncExcelExportFiles::WriteErrorCause(error, FFolder, FWritten),
                                        std::generic_category(), "csv write");
            }
            at += std::size_t(n);
            FWritten += std::uint64_t(n);
        }
        FBuffer.clear();
    }

private:
    int FFd;
    // A reference, so the string must outlive this object; Write passes the writer's own member.
    const QString& FFolder;
    // Must stay declared before FSeparator and FQuoted: members are initialised in declaration
    // order, and both of those read it.
    bool FExcel;
    char FSeparator;
    const char* FQuoted; // characters that make a field quoted
    std::string FBuffer;
    // Bytes the descriptor has accepted over all flushes, without what still waits in the buffer.
    std::uint64_t FWritten = 0;
};

// The caller writes the separators, so a null that adds nothing still keeps its place, as in 1,,3.
// The scratch string is lent to one text cell after another; Text copies the characters into the
// buffer before the next cell is read.
void WriteCell(TOutput& out, const TField* field, TCellKind kind, std::size_t row, std::string& scratch)
{
    if (field->IsNullAt(row))
        return;
    switch (kind) {
    case TCellKind::Integer: out.Integer(field->IntAt(row)); break;
    case TCellKind::Boolean: out.Integer(field->IntAt(row) != 0 ? 1 : 0); break;
    case TCellKind::Identification: out.Identification(field->FloatAt(row)); break;
    case TCellKind::Amount: out.Amount(field->FloatAt(row)); break;
    case TCellKind::Date: out.Date(field->FloatAt(row)); break;
    case TCellKind::Text: out.Text(field->Utf8At(row, scratch)); break;
    }
}

} // namespace

TncCsvWriter::TncCsvWriter(TncExcelExport::TCsvFormat format, QString folder) : FFormat(format), FFolder(std::move(folder)) {}

std::size_t TncCsvWriter::Write(int fd, int, const TSheetRows& rows)
{
    const std::vector<xlsx::TColumn>& columns = rows.Columns;
    TOutput out(fd, FFormat, FFolder);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (c > 0)
            out.Separator();
        // The whole label: a text file has no cell limit.
        const QByteArray label = columns[c].Field->DisplayLabel().toUtf8();
        out.Text(std::string_view(label.constData(), std::size_t(label.size())));
    }
    out.EndLine();

    std::string scratch;
    std::size_t written = 0;
    // The rows of one block (the dataset's own, or one handed over), through its columns.
    auto writeRows = [&](const std::vector<xlsx::TColumn>& blockColumns, std::size_t count) {
        for (std::size_t row = 0; row < count; ++row) {
            for (std::size_t c = 0; c < blockColumns.size(); ++c) {
                if (c > 0)
                    out.Separator();
                WriteCell(out, blockColumns[c].Field, blockColumns[c].Kind, row, scratch);
            }
            out.EndLine();
            if (++written % kProgressStep == 0) {
                if (rows.OnProgress)
                    rows.OnProgress(written, rows.Count);
                if (rows.CheckUnchanged)
                    rows.CheckUnchanged();
            }
        }
    };
    if (!rows.Next)
        writeRows(columns, rows.Count);
    else
        while (const std::shared_ptr<const xlsx::TRowBlock> block = rows.Next())
            writeRows(block->Columns, block->Rows);
    out.Flush();
    return written;
}
