// What the exact sums cost the report's grouped statement, measured against the engine itself in
// the same run:
//   engine  the statement through the sqlite3 C API (or libpq) alone, the engine's own binary sum,
//           every cell of every row read
//   binary  the statement through the application server with a binary sum (SQLite's total(),
//           PostgreSQL's pg_catalog.sum over float8), rows into the columnar packet
//   exact   the statement as the report sends it: the server's exact decimal sums
// Each runs N times (3 by default); the medians are printed, with the grouped values whose
// shortest text has more than two decimals (binary noise) under each sum. Beside them, the check
// every run makes first for payment dates no range reaches (two seeks on the company's index).
//
//   grouped_sums_bench SQLITE file.db FROM TO [N]
//   ZENTIX_PASSWORD=... grouped_sums_bench POSTGRESQL host:port database user FROM TO [N]
//
// FROM and TO are dd/MM/yyyy; company 1, every payroll type, no prototype.
#include "BenchStatements.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Params.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QString>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using bench::GroupedStatement;
using bench::Median;
using bench::Replaced;
using bench::Seconds;

bool Noisy(double value)
{
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    const char* point = std::find(text, end, '.');
    return std::find(text, end, 'e') == end && end - point > 3;
}

// Engine: the statement with the parameters bound, every cell read, the noisy values counted.
std::size_t SqliteEngine(const char* file, const std::string& sql, const std::string& from, const std::string& dayAfter,
                         std::size_t& noisy)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 4);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    bench::BindReportParameters(statement, from, dayAfter);
    noisy = 0;
    const std::size_t rows = bench::StepAll(statement, [&] { noisy += Noisy(sqlite3_column_double(statement, 18)) ? 1 : 0; });
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

std::size_t PostgresEngine(const std::string& conninfo, std::string sql, const std::string& from, const std::string& dayAfter,
                           std::size_t& noisy)
{
    PGconn* connection = PQconnectdb(conninfo.c_str());
    if (PQstatus(connection) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(connection));
    PQclear(PQexec(connection, "SET extra_float_digits = 1"));
    sql = Replaced(Replaced(Replaced(Replaced(sql, ":PSM_COD_EMPR", "$1"), ":PSM_COD_PROT", "$2"), ":PDT_FEC_INIC", "$3"),
                   ":PDT_FEC_SIGU", "$4");
    const char* values[] = {"1", "0", from.c_str(), dayAfter.c_str()};
    PGresult* result = PQexecParams(connection, sql.c_str(), 4, nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        throw std::runtime_error(PQresultErrorMessage(result));
    const int rows = PQntuples(result);
    noisy = 0;
    for (int r = 0; r < rows; ++r) {
        double value = 0;
        const char* text = PQgetvalue(result, r, 18);
        std::from_chars(text, text + PQgetlength(result, r, 18), value);
        noisy += Noisy(value) ? 1 : 0;
    }
    PQclear(result);
    PQfinish(connection);
    return std::size_t(rows);
}

std::size_t Server(IAppServer& server, const std::string& sql, TDateTime from, TDateTime to, std::size_t& noisy)
{
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(0);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(from);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU")).SetAsDateTime(to + 1);
    const TDataPacketPtr packet = server.AS_GetRecords(QStringLiteral("DtsPAgrNmRpans"), QString::fromStdString(sql), params);
    const TColumnData& value = packet->Columns[std::size_t(packet->IndexOf(QStringLiteral("VAL_ACUM")))];
    noisy = 0;
    for (std::size_t r = 0; r < packet->RowCount(); ++r)
        noisy += !value.IsNull(r) && Noisy(value.FloatAt(r)) ? 1 : 0;
    return packet->RowCount();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool postgres = argc >= 2 && std::strcmp(argv[1], "POSTGRESQL") == 0;
    const int dates = postgres ? 5 : 3;
    if (argc < dates + 2) {
        std::fprintf(stderr, "uso: grouped_sums_bench SQLITE file.db FROM TO [N] | POSTGRESQL host:port db user FROM TO [N]\n");
        return 2;
    }
    const TDateTime from = StrToDate(QString::fromLocal8Bit(argv[dates]));
    const TDateTime to = StrToDate(QString::fromLocal8Bit(argv[dates + 1]));
    const int runs = argc > dates + 2 ? std::atoi(argv[dates + 2]) : 3;
    const std::string fromText = DateTimeToIsoText(from).toStdString();
    const std::string dayAfterText = DateTimeToIsoText(to + 1).toStdString();

    TConnectionSettings settings;
    settings.Protocol = QString::fromLatin1(argv[1]);
    settings.Server = QString::fromLocal8Bit(argv[2]);
    std::string conninfo;
    if (postgres) {
        settings.Alias = QString::fromLocal8Bit(argv[3]);
        settings.User = QString::fromLocal8Bit(argv[4]);
        settings.Password = qEnvironmentVariable("ZENTIX_PASSWORD");
        const std::string server = argv[2];
        const std::size_t colon = server.rfind(':');
        conninfo = "host=" + server.substr(0, colon) + " port=" + server.substr(colon + 1) + " dbname=" + argv[3]
                   + " user=" + argv[4] + " password=" + settings.Password.toStdString();
    }
    RegisterZNmRpansServer();
    const std::unique_ptr<IAppServer> server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);

    const std::string exact = GroupedStatement();
    const std::string binary = postgres ? Replaced(exact, "SUM (", "pg_catalog.sum (") : Replaced(exact, "SUM (", "TOTAL (");
    struct Variant {
        const char* name;
        std::function<std::size_t(std::size_t&)> run;
        std::vector<double> seconds;
        std::size_t rows = 0, noisy = 0;
    };
    std::vector<Variant> variants = {
        {"engine", [&](std::size_t& noisy) {
             return postgres ? PostgresEngine(conninfo, exact, fromText, dayAfterText, noisy)
                             : SqliteEngine(argv[2], exact, fromText, dayAfterText, noisy);
         }, {}},
        {"binary", [&](std::size_t& noisy) { return Server(*server, binary, from, to, noisy); }, {}},
        {"exact", [&](std::size_t& noisy) { return Server(*server, exact, from, to, noisy); }, {}},
    };
    std::vector<double> dateCheck;
    std::size_t unreachable = 0;
    for (int run = 0; run < runs; ++run) {
        for (Variant& v : variants)
            v.seconds.push_back(Seconds([&] { v.rows = v.run(v.noisy); }));
        dateCheck.push_back(Seconds([&] {
            TParams params;
            params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
            params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_MINI")).SetAsDateTime(EncodeDate(1, 1, 1));
            params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_MAXI")).SetAsDateTime(EncodeDate(9999, 12, 31) + 1);
            unreachable = server->AS_GetRecords(QStringLiteral("DtsPNmRpans"), QLatin1String(ReportStatements::kPaymentDatesOutOfReach),
                                                params)->RowCount();
        }));
    }
    const double engine = Median(variants[0].seconds);
    for (const Variant& v : variants)
        std::printf("RESULT %-6s rows=%zu noisy=%zu seconds=%.3f vs_engine=%.2f\n", v.name, v.rows, v.noisy,
                    Median(v.seconds), Median(v.seconds) / engine);
    std::printf("RESULT dates  rows=%zu seconds=%.4f vs_engine=%.4f\n", unreachable, Median(dateCheck), Median(dateCheck) / engine);
    return 0;
}
