/*
 * Builds a worksheet's XML as text, appending to a caller's string, in three stages: the head up
 * to the header row, then the data rows, then the tail that closes the row list. CellKindOf and
 * OwnNumberFormats supply the column kinds and style order that TRowFormatter turns into cells.
 * The formatter precomputes letters and styles per column, reads values straight from the fields,
 * and passes them through the shared cell writers, which handle number notation, length limits and
 * escaping. Head and tail take the same columns and layout, so the extent, frozen pane and filter
 * range agree only if the layout's row numbers match the rows written between them.
 */
#include "XlsxSheet.h"
#include "vcl/DB.h"
#include "vcl/SysUtils.h"
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace xlsx {

namespace {

// Spreadsheet serial of a date. The spreadsheet counts a 29 February 1900 that never was, so
// days before 1 March 1900 are one less; it shows nothing before 1900 or after 9999.
bool SpreadsheetSerial(TDateTime value, double& serial)
{
    // The value counts days with 2.0 as 1 January 1900, and 2958466 is the first day of year
    // 10000. On false, serial is left unset, so a caller must not read it.
    if (!std::isfinite(value) || value < 2.0 || value >= 2958466.0)
        return false;
    // 28 February 1900 is value 60 and becomes serial 59; 1 March is value 61 and stays 61, which
    // leaves serial 60 for the day that never was.
    serial = value < 61.0 ? value - 1.0 : value;
    return true;
}

// Milliseconds are decoded but do not count: a value 400 ms past midnight still gets the plain
// date style.
bool HasTimeOfDay(TDateTime value)
{
    int h, mi, s, ms;
    DecodeTime(value, h, mi, s, ms);
    return h || mi || s;
}

void AppendUnsigned(std::string& out, std::uint64_t value)
{
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room and its error
    // code need not be looked at.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Writes the low 16 bits of code as four uppercase hex digits: 0x0B gives "_x000B_".
void AppendEscape(std::string& out, unsigned code)
{
    static const char hex[] = "0123456789ABCDEF";
    const char text[] = {'_', 'x', hex[(code >> 12) & 15], hex[(code >> 8) & 15], hex[(code >> 4) & 15], hex[code & 15], '_'};
    out.append(text, sizeof text);
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Length of the valid UTF-8 sequence at text[i], or 0 when it is none (overlong forms and
// surrogates included).
std::size_t SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    const std::size_t left = text.size() - i;
    auto continuation = [&](std::size_t k) { return (byte(i + k) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the final 0, as do
    // stray continuation bytes and leads above 0xF4. ASCII bytes get 0 as well, so the caller has
    // to deal with them first.
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !continuation(1) || !continuation(2))
            return 0;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one from 0xA0
        // on would be a surrogate, U+D800 to U+DFFF.
        if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // The same check for four bytes: below 0x90 after 0xF0 is overlong, and from 0x90 on after
        // 0xF4 lies beyond U+10FFFF.
        if ((lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// Copies unchanged bytes in runs rather than one at a time. Wherever something is replaced, the
// pending run is flushed first and plain is then moved past the replaced bytes; forgetting either
// step would drop text or write it twice.
void AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    std::size_t plain = 0; // start of the run of bytes copied as they are
    auto flush = [&](std::size_t i) {
        out.append(text.data() + plain, i - plain);
    };
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = SequenceLength(text, i);
            if (length == 0) {
                flush(i);
                out += "\xEF\xBF\xBD";
                // Only the offending byte is skipped, and scanning resumes at the next one. The
                // truncated sequence E2 82 followed by "A" therefore gives two U+FFFD and then
                // "A".
                plain = ++i;
                continue;
            }
            // U+FFFE and U+FFFF are no XML characters either.
            if (length == 3 && c == 0xEF && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                static_cast<unsigned char>(text[i + 2]) >= 0xBE) {
                flush(i);
                // The last byte is BE or BF, which gives "_xFFFE_" or "_xFFFF_".
                AppendEscape(out, 0xFFFE + (static_cast<unsigned char>(text[i + 2]) - 0xBE));
                plain = i += 3;
                continue;
            }
            i += length;
            continue;
        }
        const char* entity = nullptr;
        switch (c) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = attribute ? "&quot;" : nullptr; break;
        case '_':
            // A literal "_x0041_" (or "_X0041_") would be read back as "A": its underscore is escaped.
            if (i + 6 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && IsHex(text[i + 2]) && IsHex(text[i + 3]) &&
                IsHex(text[i + 4]) && IsHex(text[i + 5]) && text[i + 6] == '_') {
                flush(i);
                AppendEscape(out, '_');
                // Only the underscore is consumed, so "_x0041_" becomes "_x005F_x0041_". The
                // closing underscore is examined again, which matters in "_x0041_x0042_", where it
                // also opens a second escape.
                plain = ++i;
                continue;
            }
            break;
        default:
            // A carriage return is among the escaped characters: written raw, an XML parser would
            // turn it into a line feed.
            if (c < 0x20 && c != '\t' && c != '\n') {
                flush(i);
                AppendEscape(out, c);
                plain = ++i;
                continue;
            }
            break;
        }
        if (entity) {
            flush(i);
            out += entity;
            plain = ++i;
            continue;
        }
        ++i;
    }
    flush(i);
}

// Leaves the element open after its start tag; the caller adds the content and "</c>". A null type
// omits the attribute, which makes the cell a number, the format's default.
void AppendCellStart(std::string& out, std::string_view column, std::string_view row, int style, const char* type)
{
    out += "<c r=\"";
    out += column;
    out += row;
    out += '"';
    if (style != StyleNone) {
        out += " s=\"";
        AppendUnsigned(out, std::uint64_t(style));
        out += '"';
    }
    if (type) {
        out += " t=\"";
        out += type;
        out += '"';
    }
    out += '>';
}

// "A1" or "A1:C4".
void AppendRange(std::string& out, std::size_t lastColumn, std::uint32_t lastRow, bool absolute)
{
    const char* dollar = absolute ? "$" : "";
    out += dollar;
    out += 'A';
    out += dollar;
    out += '1';
    // A relative range of one cell is written as plain "A1"; an absolute one keeps both ends,
    // "$A$1:$A$1".
    if (lastColumn == 0 && lastRow == 1 && !absolute)
        return;
    out += ':';
    out += dollar;
    out += ColumnLetters(lastColumn);
    out += dollar;
    AppendUnsigned(out, lastRow);
}

} // namespace

std::size_t CellByteLength(std::string_view text)
{
    // A UTF-8 character never takes more UTF-16 units than bytes, so a text of at most that many
    // bytes fits without being walked.
    if (text.size() <= kMaxCellUnits)
        return text.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t width = length == 4 ? 2 : 1;
        // Stops before a character that would pass the limit or run beyond the end, so a four-byte
        // character with one unit left is dropped whole instead of being split.
        if (units + width > kMaxCellUnits || i + length > text.size())
            break;
        units += width;
        i += length;
    }
    return i;
}

void AppendShortestNumber(std::string& out, double value, bool fixed)
{
    // Notation as the reference writer chooses it ("%.16G"), so that whole numbers stay whole
    // numbers to a reader: fixed from 1E-04 up to below 1E+16.
    const double size = std::fabs(value);
    // Zero is named separately because its size lies below 1E-04 and would otherwise be written as
    // "0E+00".
    if (value == 0 || (size >= 1e-4 && size < 1e16))
        fixed = true;
    char buffer[400]; // the longest fixed double has 309 integer digits
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value,
                                       fixed ? std::chars_format::fixed : std::chars_format::scientific);
    // to_chars writes a lowercase exponent, so 0.00001 comes out as "1e-05" and is turned into
    // "1E-05".
    for (char* p = buffer; p != written.ptr; ++p)
        if (*p == 'e')
            *p = 'E';
    out.append(buffer, written.ptr);
}

void AppendText(std::string& out, std::string_view text) { AppendEscaped(out, text, false); }

void AppendAttribute(std::string& out, std::string_view text) { AppendEscaped(out, text, true); }

std::string ColumnLetters(std::size_t column)
{
    std::string letters;
    // Base 26 without a zero digit, hence the n - 1 in both places. Column 27 starts as n = 28:
    // remainder 1 gives "B", then n = 1 gives "A" in front, so "AB".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), char('A' + (n - 1) % 26));
    return letters;
}

// The casts to integer round at each stage. A width of 10 gives 70 pixels, 75 with padding, 75 / 7
// = 10.714..., and cut to 1/256 steps 2742 / 256 = 10.7109375.
double StoredColumnWidth(double width)
{
    // Character widths become pixels of a 7-pixel digit with 5 of padding, then 1/256 steps.
    constexpr double digit = 7, padding = 5;
    if (width <= 0)
        return 0;
    // Below one character the padding is scaled along with the digit: 0.5 gives 6 pixels, 6 / 7,
    // stored as 219 / 256.
    if (width < 1)
        width = double(std::uint32_t(width * (digit + padding) + 0.5)) / digit;
    else
        width = double(std::uint32_t(std::uint32_t(width * digit + 0.5) + padding)) / digit;
    return double(std::uint32_t(width * 256)) / 256.0;
}

std::vector<std::string> OwnNumberFormats(const std::vector<TColumn>& columns)
{
    std::vector<std::string> formats;
    for (const TColumn& column : columns)
        if (!column.NumberFormat.empty() &&
            std::find(formats.begin(), formats.end(), column.NumberFormat) == formats.end())
            formats.push_back(column.NumberFormat);
    return formats;
}

// The position in ownFormats is the style number's offset, so the second format gets style 7. The
// list must be the same one, in the same order, that the styles part is written from.
int OwnStyle(const TColumn& column, const std::vector<std::string>& ownFormats)
{
    const auto own = std::find(ownFormats.begin(), ownFormats.end(), column.NumberFormat);
    return column.NumberFormat.empty() || own == ownFormats.end() ? StyleNone : StyleFirstOwn + int(own - ownFormats.begin());
}

// FColumns is a reference, so the vector must outlive the formatter and keep its columns
// unchanged: letters and styles are worked out once here and looked up by column index.
TRowFormatter::TRowFormatter(const std::vector<TColumn>& columns, const std::vector<std::string>& ownFormats)
    : FColumns(columns)
{
    for (const TColumn& column : columns) {
        FLetters.push_back(ColumnLetters(FLetters.size()));
        FOwnStyles.push_back(OwnStyle(column, ownFormats));
    }
}

// Repeats the decisions of AppendCells without writing anything, so a change to what makes a cell
// there has to be made here too; otherwise rows counted with this and rows written would differ.
bool TRowFormatter::HasCells(std::size_t row)
{
    for (const TColumn& column : FColumns) {
        const TField* field = column.Field;
        if (field->IsNullAt(row))
            continue;
        switch (column.Kind) {
        case TCellKind::Integer:
        case TCellKind::Boolean: return true;
        case TCellKind::Identification:
        case TCellKind::Amount:
        case TCellKind::Date:
            // Any finite date counts, even one outside the spreadsheet's range, because
            // AppendCells then writes it as text.
            if (std::isfinite(field->FloatAt(row)))
                return true;
            break;
        case TCellKind::Text:
            if (!field->Utf8At(row, FScratch).empty())
                return true;
            break;
        }
    }
    return false;
}

void AppendNumberCell(std::string& out, std::string_view column, std::string_view row, int style, double value)
{
    AppendCellStart(out, column, row, style, nullptr);
    out += "<v>";
    AppendNumber(out, value);
    out += "</v></c>";
}

void AppendTextCell(std::string& out, std::string_view column, std::string_view row, int style, std::string_view text)
{
    if (text.empty())
        return;
    // The cut comes before escaping, since the limit applies to the text as it is read back: "&"
    // counts as one unit although it is written as five bytes.
    text = text.substr(0, CellByteLength(text));
    AppendCellStart(out, column, row, style, "inlineStr");
    // Blanks at either end survive only when the reader is told to keep them.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    out += blank(text.front()) || blank(text.back()) ? "<is><t xml:space=\"preserve\">" : "<is><t>";
    AppendText(out, text);
    out += "</t></is></c>";
}

// Null values and non-finite numbers leave a gap; this is possible because each cell carries its
// own reference, such as "C12".
bool TRowFormatter::AppendCells(std::string& out, std::size_t row, std::string_view rowText)
{
    const std::size_t start = out.size();
    for (std::size_t c = 0; c < FColumns.size(); ++c) {
        const TColumn& column = FColumns[c];
        const TField* field = column.Field;
        if (field->IsNullAt(row))
            continue;
        const std::string& letters = FLetters[c];
        // The column's own format wins over the style of its kind. Boolean and text cells, and
        // dates written as text, do not use it.
        auto numberCell = [&](double value, int style) {
            AppendNumberCell(out, letters, rowText, FOwnStyles[c] != StyleNone ? FOwnStyles[c] : style, value);
        };
        switch (column.Kind) {
        case TCellKind::Integer: numberCell(double(field->IntAt(row)), StyleInteger); break;
        case TCellKind::Boolean:
            AppendCellStart(out, letters, rowText, StyleNone, "b");
            out += field->IntAt(row) != 0 ? "<v>1</v></c>" : "<v>0</v></c>";
            break;
        case TCellKind::Identification:
        case TCellKind::Amount: {
            const double value = field->FloatAt(row);
            if (std::isfinite(value))
                numberCell(value, column.Kind == TCellKind::Amount ? StyleAmount : StyleInteger);
            break;
        }
        case TCellKind::Date: {
            const TDateTime value = field->FloatAt(row);
            double serial;
            if (SpreadsheetSerial(value, serial)) {
                numberCell(serial, HasTimeOfDay(value) ? StyleDateTime : StyleDate);
            } else if (std::isfinite(value)) {
                // A finite date with no serial, such as one in 1899, is kept as readable text
                // instead of being lost.
                const QByteArray text = DateTimeToStr(value).toUtf8();
                AppendTextCell(out, letters, rowText, StyleNone, std::string_view(text.constData(), std::size_t(text.size())));
            }
            break;
        }
        // FScratch is lent to Utf8At here and in HasCells, so even HasCells changes the formatter
        // and two threads must not share one.
        case TCellKind::Text: AppendTextCell(out, letters, rowText, StyleNone, field->Utf8At(row, FScratch)); break;
        }
    }
    return out.size() != start;
}

bool TRowFormatter::AppendRow(std::string& out, std::size_t row, std::uint32_t sheetRow)
{
    char number[12];
    const std::string_view rowText(number, std::size_t(std::to_chars(number, number + sizeof number, sheetRow).ptr - number));
    const std::size_t start = out.size();
    out += "<row r=\"";
    out += rowText;
    out += "\">";
    // A row without cells is left out, as the reference writer leaves it out.
    if (!AppendCells(out, row, rowText)) {
        // Takes back the opening tag, so that out is exactly as it was before the call.
        out.resize(start);
        return false;
    }
    out += "</row>";
    return true;
}

// Needs at least one column: the last column is taken as columns.size() - 1, which would wrap
// around for an empty list. The sheetData element is left open for the rows and is closed by
// SheetTail.
std::string SheetStart(const std::vector<TColumn>& columns, const TSheetLayout& layout)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"";
    AppendRange(out, columns.size() - 1, layout.LastRow, false);
    out += "\"/><sheetViews><sheetView ";
    if (layout.First)
        out += "tabSelected=\"1\" ";
    out += "workbookViewId=\"0\"><pane ySplit=\"";
    // ySplit is the number of frozen rows and the scrolling pane starts one below, so a header in
    // row 3 gives ySplit 3 and top left cell A4.
    AppendUnsigned(out, layout.HeaderRow);
    out += "\" topLeftCell=\"A";
    AppendUnsigned(out, std::uint64_t(layout.HeaderRow) + 1);
    out += "\" activePane=\"bottomLeft\" state=\"frozen\"/>"
           "<selection pane=\"bottomLeft\"/></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/><cols>";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        out += "<col min=\"";
        AppendUnsigned(out, c + 1);
        out += "\" max=\"";
        AppendUnsigned(out, c + 1);
        out += "\" width=\"";
        AppendNumber(out, StoredColumnWidth(columns[c].Width));
        out += "\" customWidth=\"1\"/>";
    }
    out += "</cols><sheetData>";
    return out;
}

void AppendHeaderRow(std::string& out, const std::vector<TColumn>& columns, std::uint32_t row)
{
    const std::string rowText = std::to_string(row);
    out += "<row r=\"" + rowText + "\">";
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const std::string& header = columns[c].Header;
        // AppendTextCell writes nothing for an empty text, so the blank header cell is written
        // here to keep the header style; its s="1" is StyleHeader and must follow that value.
        if (header.empty())
            out += "<c r=\"" + ColumnLetters(c) + rowText + "\" s=\"1\"/>";
        else
            AppendTextCell(out, ColumnLetters(c), rowText, StyleHeader, header);
    }
    out += "</row>";
}

std::string SheetHead(const std::vector<TColumn>& columns, const TSheetLayout& layout)
{
    std::string out = SheetStart(columns, layout);
    AppendHeaderRow(out, columns, layout.HeaderRow);
    return out;
}

std::string SheetTail(const std::vector<TColumn>& columns, const TSheetLayout& layout)
{
    std::string out = "</sheetData>";
    // The file format fixes the order of these elements: the filter comes after the rows and
    // before the margins and page setup.
    if (layout.FilterLastRow > 0) {
        out += "<autoFilter ref=\"";
        AppendRange(out, columns.size() - 1, layout.FilterLastRow, false);
        out += "\"/>";
    }
    // fitToHeight 0 leaves the number of pages downwards open, while the width defaults to one
    // page. It takes effect through the fitToPage flag that SheetStart writes.
    out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
           "<pageSetup fitToHeight=\"0\" orientation=\"landscape\"/></worksheet>";
    return out;
}

TCellKind CellKindOf(const TField* field)
{
    const TFieldType type = field->DataType();
    if (type == TFieldType::ftBoolean)
        return TCellKind::Boolean;
    if (IsIntegerType(type))
        return TCellKind::Integer;
    // The name is compared only for float fields, ignoring case; a COD_EMPL field of an integer
    // type has already returned as Integer. Both kinds end up with StyleInteger in AppendCells.
    if (type == TFieldType::ftFloat)
        return field->FieldName().compare(QLatin1String("COD_EMPL"), Qt::CaseInsensitive) == 0
                   ? TCellKind::Identification
                   : TCellKind::Amount;
    if (IsDateTimeType(type))
        return TCellKind::Date;
    return TCellKind::Text;
}

} // namespace xlsx
