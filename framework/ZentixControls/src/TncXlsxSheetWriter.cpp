#include "TncXlsxSheetWriter.h"
#include "TncExcelExportFiles.h"
#include "TncExportFile.h"
#include "ZentixControls/TncExcelExport.h"
#include "vcl/SysUtils.h"
#include "xlsx/XlsxWorkbookWriter.h"
#include <algorithm>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxRowsPerSheet = xlsx::kMaxSheetRows - 1; // one row goes to the header
constexpr std::size_t kStreamedPieceBytes = 1u << 20;

// The short date format in the spreadsheet's number-format language. Text that is no token is
// quoted, so a letter of the format never turns into a spreadsheet code by accident.
//   "dd/MM/yyyy" -> dd/mm/yyyy      "d.m.yy" -> d"."m"."yy
std::string DateNumFormat(const QString& shortDateFormat)
{
    const QString format = shortDateFormat.trimmed().isEmpty() ? QStringLiteral("dd/MM/yyyy") : shortDateFormat;
    std::string out;
    QString literal;
    // Characters the number-format language shows as they are; anything else goes in quotes.
    static const QString plain = QStringLiteral("$-+/():!^&'~{}<>= ");
    // Quotes open and close only where shown-as-is and other characters meet: d' de 'MM collects "
    // de " and comes out as d "de" mm.
    auto flushLiteral = [&] {
        bool quoted = false;
        for (const QChar c : literal) {
            const bool asIs = plain.contains(c);
            if (asIs == quoted) {
                out += '"';
                quoted = !quoted;
            }
            out += QString(c).toStdString();
        }
        if (quoted)
            out += '"';
        literal.clear();
    };
    const int n = format.size();
    for (int i = 0; i < n;) {
        const QChar c = format.at(i);
        const QChar lower = c.toLower();
        int k = i;
        while (k < n && format.at(k).toLower() == lower)
            ++k;
        const int run = k - i;
        // Quoted text is taken literally, without its quotes; if the closing quote is absent, it
        // runs to the end of the format.
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int j = i + 1;
            while (j < n && format.at(j) != c)
                literal += format.at(j++);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            literal += FormatSettings.DateSeparator;
            ++i;
            continue;
        }
        // Case is ignored and longer runs collapse: MMMM gives mm and dddd gives dd, so names of
        // months and days become numbers.
        const char* token = nullptr;
        if (lower == QLatin1Char('d'))
            token = run >= 2 ? "dd" : "d";
        else if (lower == QLatin1Char('m'))
            token = run >= 2 ? "mm" : "m";
        else if (lower == QLatin1Char('y'))
            token = run <= 2 ? "yy" : "yyyy";
        if (!token) {
            literal += c;
            ++i;
            continue;
        }
        flushLiteral();
        out += token;
        i = k;
    }
    flushLiteral();
    return out;
}

} // namespace

TncXlsxSheetWriter::TncXlsxSheetWriter(int rowsPerSheet, const TDocumentProperties& properties,
                                       const xlsx::TSummarySheet* summary)
    : FRowsPerSheet(rowsPerSheet < 1 ? 1 : std::min<std::size_t>(std::size_t(rowsPerSheet), kMaxRowsPerSheet)),
      FProperties(properties), FSummary(summary)
{
}

std::size_t TncXlsxSheetWriter::Write(int fd, int folder, const TSheetRows& rows)
{
    xlsx::TWorkbookLayout formats;
    formats.DateFormat = DateNumFormat(FormatSettings.ShortDateFormat);
    formats.DateTimeFormat = formats.DateFormat + " hh:mm:ss";
    formats.Created = std::time(nullptr);
    xlsx::TXlsxWorkbookWriter writer(rows.Columns, rows.Count, FRowsPerSheet, formats, FProperties, FSummary);
    writer.OnProgress = rows.OnProgress;
    writer.AfterProgress = rows.CheckUnchanged;
    // Rows that come in blocks are written while more are read: smaller pieces keep what each
    // writing thread holds small beside the blocks in flight, for a few more flushes of the stream.
    if (rows.Next)
        writer.Settings.PieceBytes = kStreamedPieceBytes;
    // The sheets' pieces wait beside the file, on its disk, until their sheets are written.
    struct TScratch {
        int Fd;
        ~TScratch() { ::close(Fd); }
    } scratch{TncExcelExportFiles::OpenScratchFile(folder)};
    try {
        return rows.Next ? writer.WriteBlocks(fd, scratch.Fd, rows.Next) : writer.Write(fd, scratch.Fd);
    } catch (const std::system_error& failure) {
        // Measured now: once the scratch file closes, its room is free again.
        throw TncExcelExportFiles::TWriteFailure(failure, scratch.Fd);
    }
}
