// The bare pipeline the report is measured against: only the sqlite3 C API (or libpq) and
// libxlsxwriter, no dataset, no Qt.
//
//   bare_pipeline detail SQLITE file.db FROM TO
//   bare_pipeline export SQLITE file.db FROM TO out.xlsx
//   ZENTIX_PASSWORD=... bare_pipeline detail|export POSTGRESQL host:port database user FROM TO [out.xlsx]
//
// FROM and TO are dd/MM/yyyy. "detail" runs the report's detail statement with its payroll-type
// clause and fetches every row into plain column vectors (what any holder of the result needs);
// "export" runs the grouped statement the export builds and writes each fetched row straight to a
// constant-memory workbook, with the cell types and the sheet layout the report's file has.
// Prints one line "RESULT ..." with the seconds, the rows and the peak resident memory.
#include "ReportStatements.h"
#include <libpq-fe.h>
#include <sqlite3.h>
#include <xlsxwriter.h>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The report's statements, as the plug-in sends them (the grouped one as its export builds it
// from the detail condition), all eight payroll types, the names bound as $1..$4 (:PSM_COD_PROT is
// 0: no prototype, as in the product's run; the period ends before the day after the final date;
// the company is the report driver's).
std::string Numbered(std::string sql)
{
    const std::pair<const char*, const char*> names[] = {
        {":PSM_COD_PROT", "$1"}, {":PDT_FEC_INIC", "$2"}, {":PDT_FEC_SIGU", "$3"}, {":PSM_COD_EMPR", "$4"}};
    for (const auto& [name, number] : names)
        for (std::size_t at; (at = sql.find(name)) != std::string::npos;)
            sql.replace(at, std::strlen(name), number);
    return sql;
}

const std::string kDetalleConTipos =
    std::string(ReportStatements::kDetail) + "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";

const std::string kDetalleTexto = Numbered(kDetalleConTipos);

const std::string kAgrupadaTexto = [] {
    std::string sql = std::string(ReportStatements::kGroupedSelect) + ReportStatements::kGroupedSeparator +
                      kDetalleConTipos.substr(kDetalleConTipos.find("WHERE"));
    for (const char* part : ReportStatements::kGroupBy)
        sql += part;
    return Numbered(sql);
}();

const char* const kDetalle = kDetalleTexto.c_str();
const char* const kAgrupada = kAgrupadaTexto.c_str();

// Column kinds of the 20 result columns, in order (both statements have the same shape).
enum class K { Int, Float, Text, Date };
const K kKinds[20] = {K::Int,  K::Text, K::Float, K::Text, K::Text, K::Text, K::Text, K::Int,  K::Int,   K::Text,
                      K::Int,  K::Text, K::Int,   K::Date, K::Date, K::Int,  K::Text, K::Text, K::Float, K::Float};

long PeakRssKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Days from 1899-12-30 (the date-time epoch the product uses) of a civil date.
long DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + unsigned(d) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468 + 25569; // 1970-01-01 is day 25569
}

int Digits(const char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

// "YYYY-MM-DD[ HH:MM:SS[.fff]]" as days and fraction.
double IsoToDays(const char* t, std::size_t n)
{
    if (n < 10)
        throw std::runtime_error("fecha no válida: " + std::string(t, n));
    double v = double(DaysFromCivil(Digits(t, 4), Digits(t + 5, 2), Digits(t + 8, 2)));
    if (n >= 19)
        v += (Digits(t + 11, 2) * 3600 + Digits(t + 14, 2) * 60 + Digits(t + 17, 2)) / 86400.0;
    return v;
}

std::string DdMmYyyyToIso(const std::string& text)
{
    if (text.size() != 10)
        throw std::runtime_error("fecha dd/MM/yyyy esperada: " + text);
    return text.substr(6, 4) + "-" + text.substr(3, 2) + "-" + text.substr(0, 2) + " 00:00:00";
}

// Midnight of the day after a dd/MM/yyyy date, as the report binds the end of its period.
std::string DayAfterToIso(const std::string& text)
{
    using namespace std::chrono;
    const std::string iso = DdMmYyyyToIso(text);
    const year_month_day next{sys_days{year_month_day{year{Digits(iso.c_str(), 4)}, month{unsigned(Digits(iso.c_str() + 5, 2))},
                                                      day{unsigned(Digits(iso.c_str() + 8, 2))}}} + days{1}};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u 00:00:00", int(next.year()), unsigned(next.month()), unsigned(next.day()));
    return buffer;
}

// The company the report driver runs the report for.
constexpr int kCompany = 1;

// Plain columns of the fetched detail result.
struct TColumn {
    std::vector<int64_t> Ints;
    std::vector<double> Floats;
    std::string Arena;
    std::vector<uint64_t> Offsets{0};
    std::vector<uint8_t> Nulls;
    std::size_t Bytes() const
    {
        return Ints.size() * 8 + Floats.size() * 8 + Arena.size() + Offsets.size() * 8 + Nulls.size();
    }
};

// One fetched row, as both sources give it: a null flag, a number or a text per column.
struct TCell {
    bool Null = true;
    double Number = 0;
    int64_t Int = 0;
    std::string_view Text;
};

// The workbook the report writes: bold titles, widths, frozen first row, filter, typed cells.
class TBook {
public:
    explicit TBook(const std::string& path)
    {
        const std::string folder = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
        FTmp = folder.empty() ? std::string(".") : folder;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = FTmp.data();
        FBook = workbook_new_opt(path.c_str(), &options);
        if (!FBook)
            throw std::runtime_error("no se pudo crear " + path);
        FBold = workbook_add_format(FBook);
        format_set_bold(FBold);
        FInteger = workbook_add_format(FBook);
        format_set_num_format(FInteger, "0");
        FAmount = workbook_add_format(FBook);
        format_set_num_format(FAmount, "#,##0.00");
        FDate = workbook_add_format(FBook);
        format_set_num_format(FDate, "dd/mm/yyyy");
        FDateTime = workbook_add_format(FBook);
        format_set_num_format(FDateTime, "dd/mm/yyyy hh:mm:ss");
        // Styles numbered in the product's order, not by first use, so that the cells compare equal.
        for (lxw_format* format : {FBold, FInteger, FAmount, FDate, FDateTime})
            lxw_format_get_xf_index(format);
    }

    // The export table's 21 columns; a sheet holds at most LXW_ROW_MAX - 1 data rows.
    void Row(const TCell* cells, std::size_t totalRows)
    {
        if (!FSheet || FAt > LXW_ROW_MAX - 1)
            NewSheet(totalRows);
        // Export column -> result column (-1: one of the four columns the result lacks, " ").
        static const int map[21] = {1, 2, 5, 6, 7, 8, -1, 9, 10, -1, -1, 11, 12, -1, 15, 13, 14, 16, 17, 18, 19};
        for (lxw_col_t c = 0; c < 21; ++c) {
            const int from = map[c];
            if (from < 0) {
                worksheet_write_string(FSheet, FAt, c, " ", nullptr);
                continue;
            }
            const TCell& cell = cells[from];
            if (cell.Null)
                continue;
            switch (kKinds[from]) {
            case K::Int: worksheet_write_number(FSheet, FAt, c, double(cell.Int), FInteger); break;
            case K::Float: worksheet_write_number(FSheet, FAt, c, cell.Number, from == 2 ? FInteger : FAmount); break;
            case K::Date: {
                const double serial = cell.Number < 61 ? cell.Number - 1 : cell.Number;
                worksheet_write_number(FSheet, FAt, c, serial, cell.Number != std::floor(cell.Number) ? FDateTime : FDate);
                break;
            }
            case K::Text: {
                std::string_view text = cell.Text;
                // Fixed-width codes lose their padding; the level name is cut to 8 characters.
                while (!text.empty() && text.back() == ' ' && (from == 1 || from == 6 || from == 9 || from == 17))
                    text.remove_suffix(1);
                if (from == 11)
                    text = text.substr(0, Utf8Prefix(text, 8));
                if (text.empty())
                    break;
                FCell.assign(text.data(), text.size());
                worksheet_write_string(FSheet, FAt, c, FCell.c_str(), nullptr);
                break;
            }
            }
        }
        ++FAt;
    }

    bool Close() { return workbook_close(FBook) == LXW_NO_ERROR; }

private:
    static std::size_t Utf8Prefix(std::string_view text, int chars)
    {
        int count = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
            if ((uint8_t(text[i]) & 0xC0) != 0x80 && ++count > chars)
                return i;
        return text.size();
    }

    void NewSheet(std::size_t totalRows)
    {
        const std::string name = "Hoja " + std::to_string(++FSheets);
        FSheet = workbook_add_worksheet(FBook, name.c_str());
        static const char* const titles[21] = {
            "Tipo Identificación", "Identificación", "Cód. Interno", "Tipo Contrato", "Cód. Área", "Cód. Clase de Nómina",
            "Códiigo Grun", "Sexo", "Cód. Nivel 1", "Código Tipo", "Descripción Tipo", "Nombre Niv. 1",
            "Cód. Centro de Costos", "Código Crel", "Cód. Concepto", "Fecha Liquidación", "Fecha de Pago",
            "Nombre del Concepto", "Tipo Concepto", "Valor", "Cantidad"};
        const std::size_t left = totalRows - FWritten;
        const lxw_row_t rows = lxw_row_t(std::min<std::size_t>(left, LXW_ROW_MAX - 1));
        for (lxw_col_t c = 0; c < 21; ++c)
            worksheet_set_column(FSheet, c, c, 14, nullptr);
        worksheet_freeze_panes(FSheet, 1, 0);
        worksheet_autofilter(FSheet, 0, 0, rows, 20);
        for (lxw_col_t c = 0; c < 21; ++c)
            worksheet_write_string(FSheet, 0, c, titles[c], FBold);
        FWritten += rows;
        FAt = 1;
    }

    std::string FTmp;
    lxw_workbook* FBook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    lxw_format *FBold, *FInteger, *FAmount, *FDate, *FDateTime;
    lxw_row_t FAt = 0;
    int FSheets = 0;
    std::size_t FWritten = 0;
    std::string FCell;
};

void Store(std::vector<TColumn>& columns, const TCell* cells)
{
    for (int c = 0; c < 20; ++c) {
        TColumn& col = columns[c];
        const TCell& cell = cells[c];
        col.Nulls.push_back(cell.Null);
        switch (kKinds[c]) {
        case K::Int: col.Ints.push_back(cell.Null ? 0 : cell.Int); break;
        case K::Float:
        case K::Date: col.Floats.push_back(cell.Null ? 0 : cell.Number); break;
        case K::Text:
            if (!cell.Null)
                col.Arena.append(cell.Text);
            col.Offsets.push_back(col.Arena.size());
            break;
        }
    }
}

struct TRun {
    std::size_t Rows = 0;
    std::size_t ValueBytes = 0;
};

// The grouped result has a row count only at its end; a first pass would double the work, so
// the bare run writes the sheets as they come and gives the filter the rows of a full sheet.
constexpr std::size_t kUnknownRows = LXW_ROW_MAX - 1;

TRun RunSqlite(bool exportar, const std::string& file, const std::string& from, const std::string& to, const std::string& out)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("no se pudo abrir " + file);
    std::string sql = exportar ? kAgrupada : kDetalle;
    // SQLite names the parameters ?1..?4 the same way.
    for (std::size_t at; (at = sql.find('$')) != std::string::npos;)
        sql[at] = '?';
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const std::string isoFrom = DdMmYyyyToIso(from), isoEnd = DayAfterToIso(to);
    sqlite3_bind_int(st, 1, 0);
    sqlite3_bind_text(st, 2, isoFrom.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, isoEnd.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 4, kCompany);

    std::vector<TColumn> columns(20);
    std::unique_ptr<TBook> book = exportar ? std::make_unique<TBook>(out) : nullptr;
    TCell cells[20];
    TRun run;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int c = 0; c < 20; ++c) {
            TCell& cell = cells[c];
            cell.Null = sqlite3_column_type(st, c) == SQLITE_NULL;
            if (cell.Null)
                continue;
            switch (kKinds[c]) {
            case K::Int: cell.Int = sqlite3_column_int64(st, c); break;
            case K::Float: cell.Number = sqlite3_column_double(st, c); break;
            case K::Text:
                cell.Text = std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                             std::size_t(sqlite3_column_bytes(st, c)));
                break;
            case K::Date:
                cell.Number = IsoToDays(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                        std::size_t(sqlite3_column_bytes(st, c)));
                break;
            }
        }
        if (book)
            book->Row(cells, kUnknownRows);
        else
            Store(columns, cells);
        ++run.Rows;
    }
    if (rc != SQLITE_DONE)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (book && !book->Close())
        throw std::runtime_error("no se pudo cerrar el libro");
    for (const TColumn& c : columns)
        run.ValueBytes += c.Bytes();
    return run;
}

template <typename T>
T Parse(const char* p, int n)
{
    T v{};
    std::from_chars(p, p + n, v);
    return v;
}

TRun RunPostgres(bool exportar, const std::string& server, const std::string& database, const std::string& user,
                 const std::string& from, const std::string& to, const std::string& out)
{
    const std::size_t colon = server.rfind(':');
    const std::string host = server.substr(0, colon), port = colon == std::string::npos ? "5432" : server.substr(colon + 1);
    const char* password = std::getenv("ZENTIX_PASSWORD");
    const char* keys[] = {"host", "port", "dbname", "user", "password", "client_encoding", "options", nullptr};
    const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password ? password : "",
                            "UTF8", "-c DateStyle=ISO,YMD", nullptr};
    PGconn* pg = PQconnectdbParams(keys, values, 0);
    if (PQstatus(pg) != CONNECTION_OK)
        throw std::runtime_error("no se pudo conectar a PostgreSQL");
    const std::string isoFrom = DdMmYyyyToIso(from), isoEnd = DayAfterToIso(to), company = std::to_string(kCompany);
    const char* params[] = {"0", isoFrom.c_str(), isoEnd.c_str(), company.c_str()};
    // Streamed row by row, as a client that cannot hold the server's copy of a million rows must.
    if (!PQsendQueryParams(pg, exportar ? kAgrupada : kDetalle, 4, nullptr, params, nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(pg))
        throw std::runtime_error(PQerrorMessage(pg));
    std::vector<TColumn> columns(20);
    std::unique_ptr<TBook> book = exportar ? std::make_unique<TBook>(out) : nullptr;
    TCell cells[20];
    TRun run;
    bool failed = false;
    while (PGresult* res = PQgetResult(pg)) {
        const ExecStatusType status = PQresultStatus(res);
        if (status == PGRES_SINGLE_TUPLE) {
            for (int c = 0; c < 20; ++c) {
                TCell& cell = cells[c];
                cell.Null = PQgetisnull(res, 0, c);
                if (cell.Null)
                    continue;
                const char* v = PQgetvalue(res, 0, c);
                const int n = PQgetlength(res, 0, c);
                switch (kKinds[c]) {
                case K::Int: cell.Int = Parse<int64_t>(v, n); break;
                case K::Float: cell.Number = Parse<double>(v, n); break;
                case K::Text: cell.Text = std::string_view(v, std::size_t(n)); break;
                case K::Date: cell.Number = IsoToDays(v, std::size_t(n)); break;
                }
            }
            if (book)
                book->Row(cells, kUnknownRows);
            else
                Store(columns, cells);
            ++run.Rows;
        } else if (status != PGRES_TUPLES_OK) {
            std::fprintf(stderr, "%s", PQresultErrorMessage(res));
            failed = true;
        }
        PQclear(res);
    }
    PQfinish(pg);
    if (failed)
        throw std::runtime_error("la sentencia falló en PostgreSQL");
    if (book && !book->Close())
        throw std::runtime_error("no se pudo cerrar el libro");
    for (const TColumn& c : columns)
        run.ValueBytes += c.Bytes();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> a(argv + 1, argv + argc);
    const bool ok = a.size() >= 2 && (a[0] == "detail" || a[0] == "export");
    const bool pg = ok && a[1] == "POSTGRESQL";
    const bool exportar = ok && a[0] == "export";
    const std::size_t need = (pg ? 7 : 5) + (exportar ? 1 : 0);
    if (!ok || a.size() != need) {
        std::fprintf(stderr, "uso: bare_pipeline detail|export SQLITE archivo DESDE HASTA [salida.xlsx]\n"
                             "     bare_pipeline detail|export POSTGRESQL servidor base usuario DESDE HASTA [salida.xlsx]\n");
        return 2;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = exportar ? a.back() : std::string();
        const TRun run = pg ? RunPostgres(exportar, a[2], a[3], a[4], a[5], a[6], out)
                            : RunSqlite(exportar, a[2], a[3], a[4], out);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("RESULT phase=%s seconds=%.3f rows=%zu value_mb=%.1f peak_rss_mb=%.1f\n", a[0].c_str(), seconds,
                    run.Rows, run.ValueBytes / 1048576.0, PeakRssKb() / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
