// The report's grouped statement whole and in parts, in one run:
//   server-1  through the application server on one connection (ZENTIX_QUERY_THREADS=1)
//   server-P  through the application server in P parts on one state (ZENTIX_QUERY_THREADS=P)
//   engine-1  the statement through the sqlite3 C API (or libpq) alone, every cell read
//   engine-8  the same cut in 8 ranges over 8 raw connections on 8 threads, every cell read,
//             nothing joined or ordered: the floor of any split
// Each runs N times (3 by default); the medians are printed. The server's results are compared
// cell for cell.
//
// With --detail first, the same for the detail statement (DtsPNmRpans, with the payroll-type
// clause): its two server results are compared as multisets of rows, and the order of the parts'
// rows is told against the one-statement order: whether each part's rows keep that order, how many
// rows sit where they sat, and whether a second run in parts gives the very same order.
//
// With --blocks, only the grouped statement read in blocks (AS_GetRecordsInBlocks, P readers, the
// detail's count as its side statement): the time to receive every block and the process's peak
// resident memory (VmHWM) after it; with --whole, the same for AS_GetRecords in P parts, for the
// memory it takes to hold the whole result. Each of them in a process of its own, so the peak is
// its own.
//
//   grouped_parts_bench [--detail | --blocks | --whole] SQLITE file.db FROM TO [N] [P]
//   ZENTIX_PASSWORD=... grouped_parts_bench [--detail | --blocks | --whole] POSTGRESQL host:port database user FROM TO [N] [P]
//
// FROM and TO are dd/MM/yyyy; company 1, every payroll type, no prototype; P defaults to 8.
#include "BenchStatements.h"
#include "appserver/ReadSessionHooks.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/Params.h"
#include "vcl/SysUtils.h"
#include <QCoreApplication>
#include <QString>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

bool Detail = false; // --detail: the detail statement instead of the grouped one
enum class TMemoryMode { None, Blocks, Whole };
TMemoryMode Memory = TMemoryMode::None; // --blocks, --whole

using bench::DetailStatement;
using bench::Median;
using bench::Replaced;
using bench::Seconds;
using bench::TCut;
using bench::Ranges;
using bench::CandidatesSql;

// The process's peak resident memory so far, in MB (VmHWM).
double PeakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// The report's statement read N times as --blocks or --whole says; its rows, seconds and peak.
// --blocks reads it alone and with the detail's count as its side statement, in turns.
int MeasureMemory(IAppServer& server, const TParams& params, int runs, int parts)
{
    qputenv("ZENTIX_QUERY_THREADS", QByteArray::number(parts));
    const QString grouped = QString::fromStdString(bench::GroupedStatement());
    const double before = PeakResidentMb();
    struct TVariant {
        const char* Name;
        bool Side;
        std::vector<double> Seconds;
        std::size_t Rows = 0, Blocks = 0, Largest = 0;
        QString SideCount = QStringLiteral("-");
    };
    std::vector<TVariant> variants;
    if (Memory == TMemoryMode::Whole)
        variants.push_back({"whole", false, {}});
    else
        variants = {{"blocks", false, {}}, {"blocks+count", true, {}}};
    for (int run = 0; run < runs; ++run)
        for (TVariant& v : variants) {
            v.Rows = v.Blocks = v.Largest = 0;
            v.Seconds.push_back(Seconds([&] {
                if (Memory == TMemoryMode::Whole) {
                    v.Rows = v.Largest = server.AS_GetRecords(QStringLiteral("DtsPAgrNmRpans"), grouped, params)->RowCount();
                    v.Blocks = 1;
                    return;
                }
                TBlockRead read;
                if (v.Side)
                    read.SideStatements.push_back(
                        {QStringLiteral("DtsPNmRpans"), QString::fromStdString(bench::DetailCountStatement()), params});
                read.Receive = [&](const TDataPacketPtr& block, double) {
                    v.Rows += block->RowCount();
                    v.Largest = std::max(v.Largest, block->RowCount());
                    ++v.Blocks;
                    return true;
                };
                const TBlockReadResult result = server.AS_GetRecordsInBlocks(QStringLiteral("DtsPAgrNmRpans"), grouped, params, read);
                if (v.Side) {
                    // The detail's rows, counted by concept (FILAS, the second column).
                    qint64 counted = 0;
                    if (result.SideFailures.at(0).isEmpty() && result.SideResults.at(0))
                        for (std::size_t row = 0; row < result.SideResults[0]->RowCount(); ++row)
                            counted += result.SideResults[0]->Columns.at(1).IntAt(row);
                    v.SideCount = result.SideFailures.at(0).isEmpty() && result.SideResults.at(0) ? QString::number(counted)
                                                                                                : QStringLiteral("failed");
                }
            }));
        }
    for (const TVariant& v : variants)
        std::printf("RESULT %-12s readers=%d rows=%zu blocks=%zu largest_block=%zu seconds=%.3f rows_per_s=%.0f side_count=%s\n", v.Name,
                    parts, v.Rows, v.Blocks, v.Largest, Median(v.Seconds), double(v.Rows) / Median(v.Seconds),
                    v.SideCount.toUtf8().constData());
    std::printf("RESULT peak_rss_mb=%.0f before_first_read_mb=%.0f\n", PeakResidentMb(), before);
    return 0;
}

// The statement measured: the grouped one, or with --detail the detail one.
std::string GroupedStatement(const std::string& range = {})
{
    return Detail ? DetailStatement(range) : bench::GroupedStatement(range);
}

class TSqliteEngine {
public:
    TSqliteEngine(const char* file, std::string from, std::string dayAfter) : FFile(file), FFrom(std::move(from)), FDayAfter(std::move(dayAfter)) {}

    std::vector<TCut> Candidates() const
    {
        std::vector<TCut> cuts;
        sqlite3* db = Open();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, CandidatesSql(" COLLATE BINARY").c_str(), -1, &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            char number[32];
            std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(statement, 1));
            cuts.push_back({reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), number});
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return cuts;
    }

    std::size_t Run(const std::string& range, int sortThreads) const
    {
        sqlite3* db = Open();
        sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, sortThreads);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, GroupedStatement(range).c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        bench::BindReportParameters(statement, FFrom, FDayAfter);
        const std::size_t rows = bench::StepAll(statement);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return rows;
    }

private:
    sqlite3* Open() const
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(FFile, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return db;
    }
    const char* FFile;
    std::string FFrom, FDayAfter;
};

class TPostgresEngine {
public:
    TPostgresEngine(std::string conninfo, std::string from, std::string dayAfter)
        : FConninfo(std::move(conninfo)), FFrom(std::move(from)), FDayAfter(std::move(dayAfter)) {}

    std::vector<TCut> Candidates() const
    {
        PGconn* connection = Connect();
        PGresult* result = PQexec(connection, CandidatesSql(" COLLATE \"C\"").c_str());
        std::vector<TCut> cuts;
        for (int r = 0; r < PQntuples(result); ++r)
            cuts.push_back({PQgetvalue(result, r, 0), PQgetvalue(result, r, 1)});
        PQclear(result);
        PQfinish(connection);
        return cuts;
    }

    std::size_t Run(const std::string& range, int) const
    {
        PGconn* connection = Connect();
        const std::string sql = Replaced(Replaced(Replaced(Replaced(GroupedStatement(range), ":PSM_COD_EMPR", "$1"), ":PSM_COD_PROT", "$2"),
                                                  ":PDT_FEC_INIC", "$3"), ":PDT_FEC_SIGU", "$4");
        const char* values[] = {"1", "0", FFrom.c_str(), FDayAfter.c_str()};
        PGresult* result = PQexecParams(connection, sql.c_str(), 4, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(result));
        const std::size_t rows = std::size_t(PQntuples(result));
        PQclear(result);
        PQfinish(connection);
        return rows;
    }

private:
    PGconn* Connect() const
    {
        PGconn* connection = PQconnectdb(FConninfo.c_str());
        if (PQstatus(connection) != CONNECTION_OK)
            throw std::runtime_error(PQerrorMessage(connection));
        PQclear(PQexec(connection, "SET extra_float_digits = 1"));
        return connection;
    }
    std::string FConninfo, FFrom, FDayAfter;
};

// Every range on a connection and a thread of its own.
template <typename Engine>
std::size_t Split(const Engine& engine, const std::vector<std::string>& ranges)
{
    std::atomic<std::size_t> rows{0};
    std::vector<std::thread> threads;
    for (const std::string& range : ranges)
        threads.emplace_back([&, range] { rows += engine.Run(range, 0); });
    for (std::thread& thread : threads)
        thread.join();
    return rows;
}

bool SameCells(const TDataPacket& a, const TDataPacket& b)
{
    if (a.Columns.size() != b.Columns.size() || a.RowCount() != b.RowCount())
        return false;
    for (std::size_t c = 0; c < a.Columns.size(); ++c) {
        const TColumnData& x = a.Columns[c];
        const TColumnData& y = b.Columns[c];
        if (x.DataType != y.DataType)
            return false;
        for (std::size_t r = 0; r < x.RowCount(); ++r) {
            if (x.IsNull(r) != y.IsNull(r))
                return false;
            if (x.IsNull(r))
                continue;
            const auto sameFloat = [&] {
                const double fx = x.FloatAt(r), fy = y.FloatAt(r);
                return std::memcmp(&fx, &fy, sizeof fx) == 0;
            };
            const bool same = IsStringType(x.DataType) ? x.StringAt(r) == y.StringAt(r)
                              : IsIntegerType(x.DataType) ? x.IntAt(r) == y.IntAt(r)
                                                          : sameFloat();
            if (!same)
                return false;
        }
    }
    return true;
}

// Each row as one text telling every cell exactly.
std::vector<std::string> RowTexts(const TDataPacket& packet)
{
    std::vector<std::string> rows(packet.RowCount());
    for (const TColumnData& column : packet.Columns)
        for (std::size_t r = 0; r < column.RowCount(); ++r) {
            std::string& text = rows[r];
            if (column.IsNull(r)) {
                text += "N|";
            } else if (IsStringType(column.DataType)) {
                const auto cell = column.StringAt(r);
                text += "S" + std::to_string(cell.size()) + ":" + std::string(cell.data(), cell.size()) + "|";
            } else if (IsIntegerType(column.DataType) || column.DataType == TFieldType::ftBoolean) {
                text += "I" + std::to_string(column.IntAt(r)) + "|";
            } else {
                const double value = column.FloatAt(r);
                std::uint64_t bits;
                std::memcpy(&bits, &value, sizeof bits);
                text += "F" + std::to_string(bits) + "|";
            }
        }
    return rows;
}

bool SameRows(const TDataPacket& a, const TDataPacket& b)
{
    if (a.Columns.size() != b.Columns.size())
        return false;
    for (std::size_t c = 0; c < a.Columns.size(); ++c)
        if (a.Columns[c].DataType != b.Columns[c].DataType)
            return false;
    std::vector<std::string> x = RowTexts(a), y = RowTexts(b);
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

// Where the parts' rows stand against the one-statement order: each row of `parts` is matched to
// the next unused equal row of `whole`.
void TellOrder(const TDataPacket& whole, const TDataPacket& parts, const std::vector<std::size_t>& partRows)
{
    const std::vector<std::string> w = RowTexts(whole), p = RowTexts(parts);
    std::map<std::string, std::vector<std::size_t>> at;
    for (std::size_t r = w.size(); r-- > 0;)
        at[w[r]].push_back(r);
    std::vector<std::size_t> position(p.size());
    for (std::size_t r = 0; r < p.size(); ++r) {
        std::vector<std::size_t>& free = at[p[r]];
        position[r] = free.empty() ? std::size_t(-1) : free.back();
        if (!free.empty())
            free.pop_back();
    }
    std::size_t same = 0, keptPairs = 0, pairs = 0, start = 0;
    bool partsKeepOrder = true;
    for (std::size_t r = 0; r < p.size(); ++r)
        same += position[r] == r ? 1 : 0;
    for (const std::size_t rows : partRows) {
        for (std::size_t r = start + 1; r < start + rows; ++r) {
            ++pairs;
            keptPairs += position[r - 1] < position[r] ? 1 : 0;
        }
        partsKeepOrder = partsKeepOrder && keptPairs == pairs;
        start += rows;
    }
    std::printf("RESULT order rows_at_same_index=%zu/%zu pairs_in_whole_order_within_parts=%zu/%zu each_part_in_whole_order=%s\n", same,
                p.size(), keptPairs, pairs, partsKeepOrder ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "--detail") == 0) {
        Detail = true;
        --argc;
        ++argv;
    } else if (argc >= 2 && (std::strcmp(argv[1], "--blocks") == 0 || std::strcmp(argv[1], "--whole") == 0)) {
        Memory = std::strcmp(argv[1], "--blocks") == 0 ? TMemoryMode::Blocks : TMemoryMode::Whole;
        --argc;
        ++argv;
    }
    const bool postgres = argc >= 2 && std::strcmp(argv[1], "POSTGRESQL") == 0;
    const int dates = postgres ? 5 : 3;
    if (argc < dates + 2) {
        std::fprintf(stderr, "uso: grouped_parts_bench [--detail | --blocks | --whole] SQLITE file.db FROM TO [N] [P] | "
                             "[--detail | --blocks | --whole] POSTGRESQL host:port db user FROM TO [N] [P]\n");
        return 2;
    }
    const TDateTime from = StrToDate(QString::fromLocal8Bit(argv[dates]));
    const TDateTime to = StrToDate(QString::fromLocal8Bit(argv[dates + 1]));
    const int runs = argc > dates + 2 ? std::atoi(argv[dates + 2]) : 3;
    const int parts = argc > dates + 3 ? std::atoi(argv[dates + 3]) : 8;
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
        conninfo = "host=" + server.substr(0, colon) + " port=" + server.substr(colon + 1) + " dbname=" + argv[3] + " user=" + argv[4]
                   + " password=" + settings.Password.toStdString();
    }
    RegisterZNmRpansServer();
    const std::unique_ptr<IAppServer> server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);
    TParams params;
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    params.CreateParam(TFieldType::ftSmallint, QStringLiteral("PSM_COD_PROT")).SetAsSmallInt(0);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_INIC")).SetAsDateTime(from);
    params.CreateParam(TFieldType::ftDateTime, QStringLiteral("PDT_FEC_SIGU")).SetAsDateTime(to + 1);
    if (Memory != TMemoryMode::None)
        return MeasureMemory(*server, params, runs, parts);
    const QString grouped = QString::fromStdString(GroupedStatement());
    TDataPacketPtr whole, inParts;
    auto throughServer = [&](int threads, TDataPacketPtr& packet) {
        qputenv("ZENTIX_QUERY_THREADS", QByteArray::number(threads));
        packet = server->AS_GetRecords(Detail ? QStringLiteral("DtsPNmRpans") : QStringLiteral("DtsPAgrNmRpans"), grouped, params);
        return packet->RowCount();
    };

    const TSqliteEngine sqlite(argv[2], fromText, dayAfterText);
    const TPostgresEngine pg(conninfo, fromText, dayAfterText);
    const std::vector<std::string> ranges = Ranges(postgres ? pg.Candidates() : sqlite.Candidates(), 8,
                                                   postgres ? " COLLATE \"C\"" : " COLLATE BINARY");
    const int sortThreads = int(std::min(4u, std::max(1u, std::thread::hardware_concurrency()) - 1));
    struct Variant {
        std::string name;
        std::function<std::size_t()> run;
        std::vector<double> seconds;
        std::size_t rows = 0;
    };
    std::vector<Variant> variants = {
        {"server-1", [&] { return throughServer(1, whole); }, {}},
        {"server-" + std::to_string(parts), [&] { return throughServer(parts, inParts); }, {}},
        {"engine-1", [&] { return postgres ? pg.Run({}, 0) : sqlite.Run({}, sortThreads); }, {}},
        {"engine-8", [&] { return postgres ? Split(pg, ranges) : Split(sqlite, ranges); }, {}},
    };
    for (int run = 0; run < runs; ++run)
        for (Variant& v : variants)
            v.seconds.push_back(Seconds([&] { v.rows = v.run(); }));
    const double engine = Median(variants[2].seconds);
    for (const Variant& v : variants)
        std::printf("RESULT %-9s rows=%zu seconds=%.3f rows_per_s=%.0f vs_engine=%.2f\n", v.name.c_str(), v.rows, Median(v.seconds),
                    double(v.rows) / Median(v.seconds), Median(v.seconds) / engine);
    if (!Detail) {
        std::printf("RESULT same_cells=%s cores=%u\n", SameCells(*whole, *inParts) ? "yes" : "NO", std::thread::hardware_concurrency());
        return SameCells(*whole, *inParts) ? 0 : 1;
    }
    // One more run in parts, watched for its parts' sizes, to tell the order against the whole's.
    std::vector<std::size_t> partRows;
    appserver::TReadSessionHooks hooks;
    hooks.Observe = [&](const appserver::TReadSessionEvent& event) {
        if (event.Step == appserver::TReadSessionEvent::Joined)
            partRows = event.PartRows;
    };
    appserver::SetReadSessionHooks(std::move(hooks));
    TDataPacketPtr again;
    throughServer(parts, again);
    appserver::SetReadSessionHooks({});
    if (partRows.empty())
        partRows.push_back(again->RowCount());
    const bool same = SameRows(*whole, *inParts);
    std::printf("RESULT same_rows=%s parts=%zu stable_run_to_run=%s cores=%u\n", same ? "yes" : "NO", partRows.size(),
                SameCells(*inParts, *again) ? "yes" : "NO", std::thread::hardware_concurrency());
    TellOrder(*whole, *again, partRows);
    return same ? 0 : 1;
}
