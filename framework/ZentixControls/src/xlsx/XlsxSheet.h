#pragma once
// Sheet XML of the exported workbook: the columns, the text before and after the rows, and the
// rows themselves. Formatting reads the dataset's columns only, so several threads may format
// different rows at once, each with its own TRowFormatter.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TField;

namespace xlsx {

enum class TCellKind { Integer, Identification, Amount, Boolean, Date, Text };

// How a field's values are exported (the spreadsheet and the CSV file alike): the identification
// (COD_EMPL) is a real without decimals, other reals are amounts.
TCellKind CellKindOf(const TField* field);

// Cell styles, in the order styles.xml lists them; the number formats the columns name of their
// own follow, from StyleFirstOwn on.
enum TStyle : int {
    StyleNone = 0, StyleHeader = 1, StyleInteger = 2, StyleAmount = 3, StyleDate = 4, StyleDateTime = 5, StyleFirstOwn = 6
};

constexpr std::size_t kMaxCellUnits = 32767; // UTF-16 units a cell holds
constexpr std::uint32_t kMaxSheetRows = 1048576;

struct TColumn {
    const TField* Field = nullptr;
    TCellKind Kind = TCellKind::Text;
    double Width = 10;
    std::string Header; // UTF-8, already cut to the cell limit
    // The format code of the column's number cells ("#,##0.00;[Red]-#,##0.00"); empty: its kind's.
    std::string NumberFormat;
};

// The formats the columns name of their own, each once, in column order: the styles from
// StyleFirstOwn on.
std::vector<std::string> OwnNumberFormats(const std::vector<TColumn>& columns);
// The style of the column's own format among the workbook's, or StyleNone.
int OwnStyle(const TColumn& column, const std::vector<std::string>& ownFormats);

// Bytes of UTF-8 text that fit a cell, counting characters outside the BMP as two units.
std::size_t CellByteLength(std::string_view text);
// Appends the shortest text that reads back as exactly `value` (a finite double), so that the
// database, the sheet and the CSV file hold the same number: fixed notation, never an exponent,
// when `fixed`; otherwise fixed from 1E-04 up to below 1E+16 and scientific beyond
// ("1.7976931348623157E+308").
void AppendShortestNumber(std::string& out, double value, bool fixed = false);
// Appends a number of the sheet: the shortest text that reads back as the value.
inline void AppendNumber(std::string& out, double value) { AppendShortestNumber(out, value); }
// Appends text as element content: &, <, > escaped, forbidden characters and a literal "_xHHHH_"
// or "_XHHHH_" in the spreadsheet's own escape, invalid UTF-8 replaced by U+FFFD.
void AppendText(std::string& out, std::string_view text);
// Appends text as an attribute value: also the double quote escaped.
void AppendAttribute(std::string& out, std::string_view text);
// "A", "B", ... "XFD" for columns 0, 1, ... 16383.
std::string ColumnLetters(std::size_t column);
// The width the reference writer stores for a column of `width` characters.
double StoredColumnWidth(double width);

// A number cell and a text cell at column `column` ("A") of sheet row `row` ("12"), for the rows
// and the sheets that write their own. A text is cut to what a cell holds; an empty one gives no
// cell.
void AppendNumberCell(std::string& out, std::string_view column, std::string_view row, int style, double value);
void AppendTextCell(std::string& out, std::string_view column, std::string_view row, int style, std::string_view text);

class TRowFormatter {
public:
    // ownFormats: the workbook's, as OwnNumberFormats gives them.
    TRowFormatter(const std::vector<TColumn>& columns, const std::vector<std::string>& ownFormats);

    // Whether the dataset row gives at least one cell; rows without any are left out.
    bool HasCells(std::size_t row);
    // Appends dataset row `row` as sheet row `sheetRow` (1-based; the header is row 1); nothing
    // when the row gives no cell. Whether it was written.
    bool AppendRow(std::string& out, std::size_t row, std::uint32_t sheetRow);
    // Appends the row's cells alone, the columns from "A" on, in sheet row `rowText`; whether
    // there was any.
    bool AppendCells(std::string& out, std::size_t row, std::string_view rowText);

private:

    const std::vector<TColumn>& FColumns;
    std::vector<std::string> FLetters;
    std::vector<int> FOwnStyles; // by column: the style of its own format, or StyleNone
    std::string FScratch;
};

struct TSheetLayout {
    std::string Name;
    std::size_t LastColumn = 0;      // 0-based
    // 1-based: the rows down to the header stay in view when scrolling and print on every page.
    std::uint32_t HeaderRow = 1;
    std::uint32_t LastRow = 1;       // 1-based, the header included
    // The autofilter covers the header and every data row (a data sheet's header is row 1); 0: none.
    std::uint32_t FilterLastRow = 1;
    bool First = false;
};

// Declaration, properties, extent, views and column widths, up to the first row.
std::string SheetStart(const std::vector<TColumn>& columns, const TSheetLayout& layout);
// The columns' headers as sheet row `row`, bold.
void AppendHeaderRow(std::string& out, const std::vector<TColumn>& columns, std::uint32_t row);
// SheetStart and the header row, up to the first data row.
std::string SheetHead(const std::vector<TColumn>& columns, const TSheetLayout& layout);
// Closes the rows, then the autofilter and the page setup: landscape, all columns on a page's width.
std::string SheetTail(const std::vector<TColumn>& columns, const TSheetLayout& layout);

} // namespace xlsx
