/*
 * Builds, as strings in memory, the XML parts of a workbook package other than the sheets
 * themselves. PartsBeforeSheets and PartsAfterSheets are the two entry points that gather name and
 * content pairs; the other builders each return one part from the layout and the document
 * properties. The parts refer to one another by file name, relationship id and position, so the
 * sheet numbering and the test for custom properties must agree across them. The small helpers at
 * the top take care of encoding, quoting and number text.
 */
#include "XlsxParts.h"
#include "XlsxSheet.h"
#include "ZentixControls/TncExcelExport.h"
#include <QByteArray>

namespace xlsx {

namespace {

// Opens each part built below; the theme text carries its own copy, so it must not be put before
// that one.
const char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char kWorksheetType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
// Ends in a slash: the callers append only the last word of the type, such as worksheet or styles.
const char kRelationshipBase[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The default theme the reference writer stores, unchanged.
const char kTheme[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    R"xml(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme"><a:themeElements>)xml"
    R"xml(<a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1>)xml"
    R"xml(<a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2>)xml"
    R"xml(<a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2>)xml"
    R"xml(<a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4>)xml"
    R"xml(<a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6>)xml"
    R"xml(<a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink>)xml"
    R"xml(<a:srgbClr val="800080"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont>)xml"
    R"xml(<a:latin typeface="Cambria"/><a:ea typeface=""/><a:cs typeface=""/><a:font script="Jpan" typeface="ＭＳ Ｐゴシック"/>)xml"
    R"xml(<a:font script="Hang" typeface="맑은 고딕"/><a:font script="Hans" typeface="宋体"/>)xml"
    R"xml(<a:font script="Hant" typeface="新細明體"/><a:font script="Arab" typeface="Times New Roman"/>)xml"
    R"xml(<a:font script="Hebr" typeface="Times New Roman"/><a:font script="Thai" typeface="Tahoma"/>)xml"
    R"xml(<a:font script="Ethi" typeface="Nyala"/><a:font script="Beng" typeface="Vrinda"/>)xml"
    R"xml(<a:font script="Gujr" typeface="Shruti"/><a:font script="Khmr" typeface="MoolBoran"/>)xml"
    R"xml(<a:font script="Knda" typeface="Tunga"/><a:font script="Guru" typeface="Raavi"/>)xml"
    R"xml(<a:font script="Cans" typeface="Euphemia"/><a:font script="Cher" typeface="Plantagenet Cherokee"/>)xml"
    R"xml(<a:font script="Yiii" typeface="Microsoft Yi Baiti"/><a:font script="Tibt" typeface="Microsoft Himalaya"/>)xml"
    R"xml(<a:font script="Thaa" typeface="MV Boli"/><a:font script="Deva" typeface="Mangal"/>)xml"
    R"xml(<a:font script="Telu" typeface="Gautami"/><a:font script="Taml" typeface="Latha"/>)xml"
    R"xml(<a:font script="Syrc" typeface="Estrangelo Edessa"/><a:font script="Orya" typeface="Kalinga"/>)xml"
    R"xml(<a:font script="Mlym" typeface="Kartika"/><a:font script="Laoo" typeface="DokChampa"/>)xml"
    R"xml(<a:font script="Sinh" typeface="Iskoola Pota"/><a:font script="Mong" typeface="Mongolian Baiti"/>)xml"
    R"xml(<a:font script="Viet" typeface="Times New Roman"/><a:font script="Uigh" typeface="Microsoft Uighur"/>)xml"
    R"xml(</a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/>)xml"
    R"xml(<a:font script="Jpan" typeface="ＭＳ Ｐゴシック"/><a:font script="Hang" typeface="맑은 고딕"/>)xml"
    R"xml(<a:font script="Hans" typeface="宋体"/><a:font script="Hant" typeface="新細明體"/>)xml"
    R"xml(<a:font script="Arab" typeface="Arial"/><a:font script="Hebr" typeface="Arial"/>)xml"
    R"xml(<a:font script="Thai" typeface="Tahoma"/><a:font script="Ethi" typeface="Nyala"/>)xml"
    R"xml(<a:font script="Beng" typeface="Vrinda"/><a:font script="Gujr" typeface="Shruti"/>)xml"
    R"xml(<a:font script="Khmr" typeface="DaunPenh"/><a:font script="Knda" typeface="Tunga"/>)xml"
    R"xml(<a:font script="Guru" typeface="Raavi"/><a:font script="Cans" typeface="Euphemia"/>)xml"
    R"xml(<a:font script="Cher" typeface="Plantagenet Cherokee"/><a:font script="Yiii" typeface="Microsoft Yi Baiti"/>)xml"
    R"xml(<a:font script="Tibt" typeface="Microsoft Himalaya"/><a:font script="Thaa" typeface="MV Boli"/>)xml"
    R"xml(<a:font script="Deva" typeface="Mangal"/><a:font script="Telu" typeface="Gautami"/>)xml"
    R"xml(<a:font script="Taml" typeface="Latha"/><a:font script="Syrc" typeface="Estrangelo Edessa"/>)xml"
    R"xml(<a:font script="Orya" typeface="Kalinga"/><a:font script="Mlym" typeface="Kartika"/>)xml"
    R"xml(<a:font script="Laoo" typeface="DokChampa"/><a:font script="Sinh" typeface="Iskoola Pota"/>)xml"
    R"xml(<a:font script="Mong" typeface="Mongolian Baiti"/><a:font script="Viet" typeface="Arial"/>)xml"
    R"xml(<a:font script="Uigh" typeface="Microsoft Uighur"/></a:minorFont></a:fontScheme><a:fmtScheme name="Office">)xml"
    R"xml(<a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:gradFill rotWithShape="1"><a:gsLst>)xml"
    R"xml(<a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="50000"/><a:satMod val="300000"/></a:schemeClr></a:gs>)xml"
    R"xml(<a:gs pos="35000"><a:schemeClr val="phClr"><a:tint val="37000"/><a:satMod val="300000"/></a:schemeClr></a:gs>)xml"
    R"xml(<a:gs pos="100000"><a:schemeClr val="phClr"><a:tint val="15000"/><a:satMod val="350000"/></a:schemeClr></a:gs>)xml"
    R"xml(</a:gsLst><a:lin ang="16200000" scaled="1"/></a:gradFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0">)xml"
    R"xml(<a:schemeClr val="phClr"><a:shade val="51000"/><a:satMod val="130000"/></a:schemeClr></a:gs><a:gs pos="80000">)xml"
    R"xml(<a:schemeClr val="phClr"><a:shade val="93000"/><a:satMod val="130000"/></a:schemeClr></a:gs>)xml"
    R"xml(<a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="94000"/><a:satMod val="135000"/></a:schemeClr>)xml"
    R"xml(</a:gs></a:gsLst><a:lin ang="16200000" scaled="0"/></a:gradFill></a:fillStyleLst><a:lnStyleLst>)xml"
    R"xml(<a:ln w="9525" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"><a:shade val="95000"/>)xml"
    R"xml(<a:satMod val="105000"/></a:schemeClr></a:solidFill><a:prstDash val="solid"/></a:ln>)xml"
    R"xml(<a:ln w="25400" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill>)xml"
    R"xml(<a:prstDash val="solid"/></a:ln><a:ln w="38100" cap="flat" cmpd="sng" algn="ctr"><a:solidFill>)xml"
    R"xml(<a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln></a:lnStyleLst><a:effectStyleLst>)xml"
    R"xml(<a:effectStyle><a:effectLst><a:outerShdw blurRad="40000" dist="20000" dir="5400000" rotWithShape="0">)xml"
    R"xml(<a:srgbClr val="000000"><a:alpha val="38000"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>)xml"
    R"xml(<a:effectStyle><a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">)xml"
    R"xml(<a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle>)xml"
    R"xml(<a:effectStyle><a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">)xml"
    R"xml(<a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst><a:scene3d>)xml"
    R"xml(<a:camera prst="orthographicFront"><a:rot lat="0" lon="0" rev="0"/></a:camera>)xml"
    R"xml(<a:lightRig rig="threePt" dir="t"><a:rot lat="0" lon="0" rev="1200000"/></a:lightRig></a:scene3d><a:sp3d>)xml"
    R"xml(<a:bevelT w="63500" h="25400"/></a:sp3d></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill>)xml"
    R"xml(<a:schemeClr val="phClr"/></a:solidFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0">)xml"
    R"xml(<a:schemeClr val="phClr"><a:tint val="40000"/><a:satMod val="350000"/></a:schemeClr></a:gs><a:gs pos="40000">)xml"
    R"xml(<a:schemeClr val="phClr"><a:tint val="45000"/><a:shade val="99000"/><a:satMod val="350000"/></a:schemeClr>)xml"
    R"xml(</a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="20000"/><a:satMod val="255000"/>)xml"
    R"xml(</a:schemeClr></a:gs></a:gsLst><a:path path="circle"><a:fillToRect l="50000" t="-80000" r="50000" b="180000"/>)xml"
    R"xml(</a:path></a:gradFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr">)xml"
    R"xml(<a:tint val="80000"/><a:satMod val="300000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:schemeClr val="phClr">)xml"
    R"xml(<a:shade val="30000"/><a:satMod val="200000"/></a:schemeClr></a:gs></a:gsLst><a:path path="circle">)xml"
    R"xml(<a:fillToRect l="50000" t="50000" r="50000" b="50000"/></a:path></a:gradFill></a:bgFillStyleLst></a:fmtScheme>)xml"
    R"xml(</a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>)xml"
    "\n";

std::string Utf8(const QString& text)
{
    // The length is passed along with the pointer, so a null character inside the text does not
    // cut it short.
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Element content from a document property: encoded as UTF-8 first, then passed through AppendText
// like the sheet names and ranges, so property text never goes into the XML raw.
std::string Text(const QString& text)
{
    std::string out;
    AppendText(out, Utf8(text));
    return out;
}

// For values between double quotes. It takes UTF-8 already, as sheet names and format codes are; a
// QString has to go through Utf8 first, as the custom property names do.
std::string Attribute(const std::string& text)
{
    std::string out;
    AppendAttribute(out, text);
    return out;
}

// 'Hoja 1' as a defined name refers to it; an apostrophe in a sheet name is doubled.
std::string QuotedSheet(const std::string& name)
{
    // O'Hara becomes 'O''Hara'. Going byte by byte is fine for UTF-8, where the apostrophe's byte
    // never occurs inside a longer character. The result is still plain text: the callers pass it
    // through AppendText before it enters the XML.
    std::string out = "'";
    for (char c : name) {
        out += c;
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

// Plain decimal digits, with no grouping or locale. The parameter is unsigned, so a negative int
// would come out as a huge number; ids and counts here start at 0 or above.
std::string Number(std::uint64_t value) { return std::to_string(value); }

// UTC, marked by the Z at the end: time 0 gives 1970-01-01T00:00:00Z. That is 20 characters for a
// four-digit year, which the buffer holds with room to spare. gmtime_r fills the local struct, so
// no static buffer is shared with other threads.
std::string W3cdtf(std::time_t time)
{
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void Relationship(std::string& out, int id, const std::string& type, const char* target)
{
    out += "<Relationship Id=\"rId" + Number(id) + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

} // namespace

// The one test behind three places: the content type, the root relationship and the part itself.
// If they disagreed, the package would announce a part it does not hold, or hold one that nothing
// points to.
bool HasCustomProperties(const TDocumentProperties& properties) { return !properties.Custom.isEmpty(); }

// Gives each part its type by name. The two defaults go by extension: rels covers the relationship
// parts, and an xml part without an override would count as plain application/xml, so a part added
// to the package needs its own override here.
std::string ContentTypes(const TWorkbookLayout& layout, const TDocumentProperties& properties)
{
    std::string out = kDeclaration;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
           "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
           "<Override PartName=\"/xl/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    // Sheet files are numbered from 1 in layout order, the same names WorkbookRelationships points
    // to. The loop needs only the number of sheets, not their names or rows.
    for (std::size_t s = 0; s < layout.Sheets.size(); ++s)
        out += "<Override PartName=\"/xl/worksheets/sheet" + Number(s + 1) + ".xml\" ContentType=\"" + kWorksheetType + "\"/>";
    if (HasCustomProperties(properties))
        out += "<Override PartName=\"/docProps/custom.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>";
    out += "</Types>";
    return out;
}

// The entry points of the package: the workbook and the property parts. The ids are fixed, and the
// optional custom part has the last one, so leaving it out makes no gap.
std::string RootRelationships(const TDocumentProperties& properties)
{
    std::string out = kDeclaration;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    Relationship(out, 1, std::string(kRelationshipBase) + "officeDocument", "xl/workbook.xml");
    // Core properties belong to the package format and not to the office document one, so the type
    // is spelled out instead of built on kRelationshipBase.
    Relationship(out, 2, "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
                 "docProps/core.xml");
    Relationship(out, 3, std::string(kRelationshipBase) + "extended-properties", "docProps/app.xml");
    if (HasCustomProperties(properties))
        Relationship(out, 4, std::string(kRelationshipBase) + "custom-properties", "docProps/custom.xml");
    out += "</Relationships>";
    return out;
}

// Links the workbook to its sheets, theme and styles. The sheets must come first: Workbook does
// not look ids up but takes rId1, rId2 and so on from each sheet's position.
std::string WorkbookRelationships(const TWorkbookLayout& layout)
{
    std::string out = kDeclaration;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 1;
    for (std::size_t s = 0; s < layout.Sheets.size(); ++s) {
        const std::string target = "worksheets/sheet" + Number(s + 1) + ".xml";
        Relationship(out, id++, std::string(kRelationshipBase) + "worksheet", target.c_str());
    }
    // The ids run on after the sheets: with three sheets the theme is rId4 and the styles rId5.
    // Nothing else built here refers to these two by id, so they may shift with the number of
    // sheets.
    Relationship(out, id++, std::string(kRelationshipBase) + "theme", "theme/theme1.xml");
    Relationship(out, id++, std::string(kRelationshipBase) + "styles", "styles.xml");
    out += "</Relationships>";
    return out;
}

// The workbook part: the list of sheets, then the defined names for filters and print titles. It
// reads each sheet's name, header row, last column and filter row, so these must be final when it
// runs, which is why PartsAfterSheets calls it.
std::string Workbook(const TWorkbookLayout& layout)
{
    std::string out = kDeclaration;
    out += "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
           "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
           "<workbookPr defaultThemeVersion=\"124226\"/><bookViews>"
           "<workbookView xWindow=\"240\" yWindow=\"15\" windowWidth=\"16095\" windowHeight=\"9660\"/>"
           "</bookViews><sheets>";
    const std::size_t sheets = layout.Sheets.size();
    // Sheet s has sheetId and relationship id s + 1, while the defined names below count sheets
    // from 0 in localSheetId: the second sheet is sheetId 2, rId2 and localSheetId 1.
    for (std::size_t s = 0; s < sheets; ++s)
        out += "<sheet name=\"" + Attribute(layout.Sheets[s].Name) + "\" sheetId=\"" + Number(s + 1) + "\" r:id=\"rId" +
               Number(s + 1) + "\"/>";
    out += "</sheets><definedNames>";
    for (std::size_t s = 0; s < sheets; ++s) {
        const TSheetLayout& sheet = layout.Sheets[s];
        // Zero stands for a sheet without a filter. It gets no name at all, as a range ending in
        // row 0 would not be a valid reference.
        if (sheet.FilterLastRow == 0)
            continue;
        // Absolute on both ends and starting at A1: a sheet called Ventas whose last column is D
        // and whose last filter row is 101 gives 'Ventas'!$A$1:$D$101.
        const std::string range = QuotedSheet(sheet.Name) + "!$A$1:$" + ColumnLetters(sheet.LastColumn) + "$" +
                                  Number(sheet.FilterLastRow);
        // The built-in name under which spreadsheet programs keep a sheet's filter range. It is
        // hidden so that it does not show up among the user's own names.
        out += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + Number(s) + "\" hidden=\"1\">";
        AppendText(out, range);
        out += "</definedName>";
    }
    // Every page of a sheet repeats the rows down to its header.
    for (std::size_t s = 0; s < sheets; ++s) {
        const TSheetLayout& sheet = layout.Sheets[s];
        out += "<definedName name=\"_xlnm.Print_Titles\" localSheetId=\"" + Number(s) + "\">";
        // A whole-row reference, without column letters: header row 1 of Hoja 1 gives 'Hoja
        // 1'!$1:$1. Unlike the filter name, this one is written for every sheet, and AppProperties
        // counts on that.
        const std::string header = "$" + Number(sheet.HeaderRow);
        AppendText(out, QuotedSheet(sheet.Name) + "!" + header + ":" + header);
        out += "</definedName>";
    }
    // fullCalcOnLoad asks the program that opens the file to calculate its formulas again instead
    // of relying on the results stored in the cells.
    out += "</definedNames><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
    return out;
}

// The styles part. A cell names its style by position in cellXfs: 0 is the plain style, 1 the bold
// one, 2 and 3 the whole and two-decimal numbers, 4 the date, 5 the date with time, and the
// columns' own formats follow from 6. Reordering anything here changes how cells already written
// with those positions look.
std::string Styles(const TWorkbookLayout& layout)
{
    // Format ids from 164 on are the workbook's own: the four fixed ones, then the columns'.
    constexpr int firstFormat = 164;
    // Order matters: entry f gets format id 164 + f and cell style 2 + f. The date format is entry
    // 2, so it has id 166 and style 4; the first of NumberFormats is entry 4, with id 168 and
    // style 6.
    std::vector<std::string> formats{"0", "#,##0.00", layout.DateFormat, layout.DateTimeFormat};
    formats.insert(formats.end(), layout.NumberFormats.begin(), layout.NumberFormats.end());
    // The last id in use, inclusive: with two column formats there are six entries, and 164 + 6 -
    // 1 = 169.
    const int lastFormat = firstFormat + int(formats.size()) - 1;
    std::string out = kDeclaration;
    out += "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"" +
           Number(formats.size()) + "\">";
    // Format codes can contain double quotes, as in d"."m"."yy, so they have to go through
    // Attribute to stay inside the formatCode value.
    for (std::size_t f = 0; f < formats.size(); ++f)
        out += "<numFmt numFmtId=\"" + Number(firstFormat + f) + "\" formatCode=\"" + Attribute(formats[f]) + "\"/>";
    // Font 0 is the regular face and font 1 the bold one, which only the second cell style uses.
    // Both fills are there because programs reserve the first two positions for none and gray125,
    // whatever the file says. The cellXfs count is the two fixed styles plus one for each format:
    // 8 for six formats. It must change together with the fixed entries below it.
    out += "</numFmts><fonts count=\"2\"><font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/>"
           "<scheme val=\"minor\"/></font><font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/>"
           "<family val=\"2\"/><scheme val=\"minor\"/></font></fonts><fills count=\"2\"><fill><patternFill patternType=\"none\"/>"
           "</fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border><left/><right/>"
           "<top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
           "fillId=\"0\" borderId=\"0\"/></cellStyleXfs><cellXfs count=\"" + Number(2 + formats.size()) + "\">"
           "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>";
    // One cell style for each format, in id order, so that style position and format id keep the
    // constant distance of 162. applyNumberFormat tells the reader to use the format given here.
    for (int id = firstFormat; id <= lastFormat; ++id)
        out += "<xf numFmtId=\"" + Number(id) + "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    out += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
           "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
           "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
    return out;
}

std::string Theme() { return kTheme; }

// Title, subject, comments, author and times. The optional elements are left out when their
// property is empty, so the file holds no blank title or description.
std::string CoreProperties(const TWorkbookLayout& layout, const TDocumentProperties& properties)
{
    std::string out = kDeclaration;
    out += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
           "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
    if (!properties.Title.isEmpty())
        out += "<dc:title>" + Text(properties.Title) + "</dc:title>";
    if (!properties.Subject.isEmpty())
        out += "<dc:subject>" + Text(properties.Subject) + "</dc:subject>";
    // The creator and the last editor are always there, empty when unknown.
    out += "<dc:creator>" + Text(properties.Author) + "</dc:creator>";
    if (!properties.Comments.isEmpty())
        out += "<dc:description>" + Text(properties.Comments) + "</dc:description>";
    out += "<cp:lastModifiedBy>" + Text(properties.Author) + "</cp:lastModifiedBy>";
    // One text for both elements: the file is new, so created and modified are the same moment,
    // taken from the layout and not from the clock.
    const std::string created = W3cdtf(layout.Created);
    out += "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" + created + "</dcterms:created>";
    out += "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + created + "</dcterms:modified>";
    out += "</cp:coreProperties>";
    return out;
}

// The application properties, with a table of contents in two halves that must match: HeadingPairs
// says how many worksheets and named ranges there are, and TitlesOfParts lists their titles in
// that order. The first vector has size 4 because each of its two headings takes two entries, a
// name and a count. Both counts are the number of sheets, since each sheet has one print title
// range; the hidden filter names are not counted.
std::string AppProperties(const TWorkbookLayout& layout, const TDocumentProperties& properties)
{
    const std::size_t sheets = layout.Sheets.size();
    std::string out = kDeclaration;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
           "<Application>Reporte DANE Minavel</Application><DocSecurity>0</DocSecurity><ScaleCrop>false</ScaleCrop>"
           "<HeadingPairs><vt:vector size=\"4\" baseType=\"variant\"><vt:variant><vt:lpstr>Worksheets</vt:lpstr></vt:variant>"
           "<vt:variant><vt:i4>" + Number(sheets) + "</vt:i4></vt:variant><vt:variant><vt:lpstr>Named Ranges</vt:lpstr>"
           "</vt:variant><vt:variant><vt:i4>" + Number(sheets) + "</vt:i4></vt:variant></vt:vector></HeadingPairs>"
           "<TitlesOfParts><vt:vector size=\"" + Number(2 * sheets) + "\" baseType=\"lpstr\">";
    // Worksheet titles come first, then the ranges, with no separator: a reader splits the list by
    // the counts above. Two sheets give four entries, two names followed by two print titles.
    for (const TSheetLayout& sheet : layout.Sheets) {
        out += "<vt:lpstr>";
        AppendText(out, sheet.Name);
        out += "</vt:lpstr>";
    }
    // The range is listed as Print_Titles, without the _xlnm. prefix it has in the workbook part.
    // The sheet name is quoted just as in the defined name itself.
    for (const TSheetLayout& sheet : layout.Sheets) {
        out += "<vt:lpstr>";
        AppendText(out, QuotedSheet(sheet.Name) + "!Print_Titles");
        out += "</vt:lpstr>";
    }
    out += "</vt:vector></TitlesOfParts><Company>" + Text(properties.Company) + "</Company>"
           "<LinksUpToDate>false</LinksUpToDate><SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged>"
           "<AppVersion>12.0000</AppVersion></Properties>";
    return out;
}

// The user-defined properties, called only when HasCustomProperties holds, so the list has at
// least one entry.
std::string CustomProperties(const TDocumentProperties& properties)
{
    std::string out = kDeclaration;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
           "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">";
    // Three properties get 2, 3 and 4, in the order the list gives them.
    int pid = 2; // the numbering of custom properties starts at 2
    // Values are stored as text (lpwstr) whatever they look like, so a number or a date arrives as
    // a string. The name sits in an attribute and the value in an element, hence the two different
    // helpers.
    for (const auto& [name, value] : properties.Custom) {
        out += "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"" + Number(pid++) + "\" name=\"" +
               Attribute(Utf8(name)) + "\"><vt:lpwstr>" + Text(value) + "</vt:lpwstr></property>";
    }
    out += "</Properties>";
    return out;
}

// The parts that can be written before any sheet is. They depend on the layout only through the
// number of sheets, and on whether there are custom properties; both must already be final here
// and stay the same until PartsAfterSheets, or the types and relationships would not match the
// parts that follow.
std::vector<TPart> PartsBeforeSheets(const TWorkbookLayout& layout, const TDocumentProperties& properties)
{
    return {{"[Content_Types].xml", ContentTypes(layout, properties)},
            {"_rels/.rels", RootRelationships(properties)},
            {"xl/_rels/workbook.xml.rels", WorkbookRelationships(layout)}};
}

// The parts that need the finished layout: the workbook reads the names, filter and header rows,
// and the styles read the formats. Those values may still be filled in while the sheets are
// written. The names given here must be the ones that ContentTypes and the relationship parts have
// already announced.
std::vector<TPart> PartsAfterSheets(const TWorkbookLayout& layout, const TDocumentProperties& properties)
{
    std::vector<TPart> parts{{"xl/workbook.xml", Workbook(layout)}};
    if (HasCustomProperties(properties))
        parts.push_back({"docProps/custom.xml", CustomProperties(properties)});
    parts.push_back({"xl/theme/theme1.xml", Theme()});
    parts.push_back({"xl/styles.xml", Styles(layout)});
    parts.push_back({"docProps/core.xml", CoreProperties(layout, properties)});
    parts.push_back({"docProps/app.xml", AppProperties(layout, properties)});
    return parts;
}

} // namespace xlsx
