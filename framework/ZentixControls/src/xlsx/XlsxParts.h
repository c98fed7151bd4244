#pragma once
// The small fixed parts of the workbook, written element for element as the reference writer
// writes them for the same workbook: content types, relationships, workbook, styles, theme and
// the document properties.
#include "XlsxSheet.h"
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct TDocumentProperties;

namespace xlsx {

struct TWorkbookLayout {
    std::vector<TSheetLayout> Sheets; // in the workbook's order
    std::string DateFormat;
    std::string DateTimeFormat;
    // The formats the columns name of their own (OwnNumberFormats), after the fixed ones.
    std::vector<std::string> NumberFormats;
    std::time_t Created = 0;
};

struct TPart {
    std::string Name;
    std::string Xml;
};

// Whether the properties add docProps/custom.xml.
bool HasCustomProperties(const TDocumentProperties& properties);

std::string ContentTypes(const TWorkbookLayout& layout, const TDocumentProperties& properties);
std::string RootRelationships(const TDocumentProperties& properties);
std::string WorkbookRelationships(const TWorkbookLayout& layout);
std::string Workbook(const TWorkbookLayout& layout);
std::string Styles(const TWorkbookLayout& layout);
std::string Theme();
std::string CoreProperties(const TWorkbookLayout& layout, const TDocumentProperties& properties);
std::string AppProperties(const TWorkbookLayout& layout, const TDocumentProperties& properties);
std::string CustomProperties(const TDocumentProperties& properties);

// The parts that go before the sheets, and those after, in the reference writer's order.
std::vector<TPart> PartsBeforeSheets(const TWorkbookLayout& layout, const TDocumentProperties& properties);
std::vector<TPart> PartsAfterSheets(const TWorkbookLayout& layout, const TDocumentProperties& properties);

} // namespace xlsx
