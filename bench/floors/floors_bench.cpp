// The batch against the floors the engine itself sets, measured in one run:
//   detail   the detail statement (with its payroll-type clause) stepped through on one connection,
//            every cell read: the sqlite3 C API, or PostgreSQL's COPY of it
//   grouped  the grouped statement as written, with the engine's own SUM, the same way
//   split8+count  the grouped statement cut in 8 ranges of employees on 8 connections, and the
//            detail's count on a ninth, all at once: the floor of any split of the batch's reading
//   batch    zentix-host --batch writing the year's xlsx (a process of its own; wall time and peak
//            memory from wait4)
// Each N times (3 by default); medians, and the batch's ratios to detail + grouped and to split8+count.
//
//   floors_bench SQLITE file.db FROM TO [N]
//   ZENTIX_PASSWORD=... floors_bench POSTGRESQL host:port database user FROM TO [N]
#include "BenchStatements.h"
#include <QByteArray>
#include <QString>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::Median;
using bench::Replaced;
using bench::Seconds;

const std::string kDetail = bench::DetailStatement();

// dd/mm/yyyy to yyyy-mm-dd, and the day after it.
std::string Iso(const char* date)
{
    return std::string(date + 6, 4) + "-" + std::string(date + 3, 2) + "-" + std::string(date, 2);
}

std::string DayAfter(const char* date)
{
    std::tm t{};
    t.tm_mday = std::atoi(date) + 1;
    t.tm_mon = std::atoi(date + 3) - 1;
    t.tm_year = std::atoi(date + 6) - 1900;
    t.tm_isdst = -1;
    std::mktime(&t);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

// sortThreads: SQLite's helper threads for the sort, or its default when negative.
std::size_t SqliteStep(const char* file, const std::string& sql, const std::string& from, const std::string& after,
                       int sortThreads = -1)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    if (sortThreads >= 0)
        sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, sortThreads);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    bench::BindReportParameters(st, from + " 00:00:00", after + " 00:00:00");
    const std::size_t rows = bench::StepAll(st);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}

std::size_t PostgresCopy(const std::string& conninfo, std::string sql, const std::string& from, const std::string& after)
{
    PGconn* c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK)
        throw std::runtime_error(PQerrorMessage(c));
    sql = Replaced(Replaced(Replaced(Replaced(sql, ":PSM_COD_EMPR", "1"), ":PSM_COD_PROT", "0"), ":PDT_FEC_INIC", "'" + from + "'"),
                   ":PDT_FEC_SIGU", "'" + after + "'");
    PGresult* r = PQexec(c, ("COPY (" + sql + ") TO STDOUT").c_str());
    if (PQresultStatus(r) != PGRES_COPY_OUT)
        throw std::runtime_error(PQresultErrorMessage(r));
    PQclear(r);
    std::size_t rows = 0;
    char* buffer = nullptr;
    while (PQgetCopyData(c, &buffer, 0) > 0) {
        ++rows;
        PQfreemem(buffer);
    }
    PQclear(PQgetResult(c));
    PQfinish(c);
    return rows;
}

// The company's candidates for the cuts, in their order.
std::vector<bench::TCut> Candidates(bool postgres, const char* file, const std::string& conninfo)
{
    std::vector<bench::TCut> cuts;
    if (postgres) {
        PGconn* c = PQconnectdb(conninfo.c_str());
        PGresult* r = PQexec(c, bench::CandidatesSql(" COLLATE \"C\"").c_str());
        for (int row = 0; row < PQntuples(r); ++row)
            cuts.push_back({PQgetvalue(r, row, 0), PQgetvalue(r, row, 1)});
        PQclear(r);
        PQfinish(c);
        return cuts;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, bench::CandidatesSql(" COLLATE BINARY").c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", sqlite3_column_double(st, 1));
        cuts.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), number});
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return cuts;
}

// The best any split of the batch's reading can do: the grouped statement cut in 8 ranges on 8
// connections and the detail's count on a ninth, all at once, every cell read; wall seconds.
double SplitWithCount(bool postgres, const char* file, const std::string& conninfo, const std::vector<std::string>& ranges,
                      const std::string& from, const std::string& after, std::size_t& rows)
{
    std::atomic<std::size_t> read{0};
    std::vector<std::thread> threads;
    const double seconds = Seconds([&] {
        for (const std::string& range : ranges)
            threads.emplace_back([&, range] {
                const std::string sql = bench::GroupedStatement(range);
                // The parts themselves fill the cores: no sort helpers, as the server's parts.
                read += postgres ? PostgresCopy(conninfo, sql, from, after) : SqliteStep(file, sql, from, after, 0);
            });
        threads.emplace_back([&] {
            const std::string sql = bench::DetailCountStatement();
            postgres ? PostgresCopy(conninfo, sql, from, after) : SqliteStep(file, sql, from, after);
        });
        for (std::thread& t : threads)
            t.join();
    });
    rows = read;
    return seconds;
}

// The batch in a process of its own: wall seconds and the peak resident memory in MB.
std::pair<double, double> Batch(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(HOST_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the batch failed");
    return {seconds, usage.ru_maxrss / 1024.0};
}

} // namespace

int main(int argc, char** argv)
{
    // SQLite's process-wide memory counting takes a lock on every allocation, which serializes
    // connections read at once; the server turns it off, and so does every floor here.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    const bool postgres = argc >= 2 && std::strcmp(argv[1], "POSTGRESQL") == 0;
    const int dates = postgres ? 5 : 3;
    if (argc < dates + 2) {
        std::fprintf(stderr, "uso: floors_bench SQLITE file.db FROM TO [N] | POSTGRESQL host:port db user FROM TO [N]\n");
        return 2;
    }
    const std::string from = Iso(argv[dates]), after = DayAfter(argv[dates + 1]);
    const int runs = argc > dates + 2 ? std::atoi(argv[dates + 2]) : 3;
    std::string conninfo;
    std::vector<std::string> batch = {HOST_PATH, "--batch", "--protocol", argv[1], "--server", argv[2]};
    if (postgres) {
        const std::string server = argv[2];
        const std::size_t colon = server.rfind(':');
        conninfo = "host=" + server.substr(0, colon) + " port=" + server.substr(colon + 1) + " dbname=" + argv[3] + " user=" + argv[4];
        if (const char* password = std::getenv("ZENTIX_PASSWORD"))
            conninfo += std::string(" password=") + password;
        batch.insert(batch.end(), {"--alias", argv[3], "--user", argv[4]});
    }
    const std::string out = "/dev/shm/floors-bench.xlsx";
    batch.insert(batch.end(), {"--from", argv[dates], "--to", argv[dates + 1], "--out", out});
    std::vector<double> detail, grouped, split, wall, memory;
    std::size_t detailRows = 0, groupedRows = 0, splitRows = 0;
    const std::vector<std::string> ranges =
        bench::Ranges(Candidates(postgres, argv[2], conninfo), 8, postgres ? " COLLATE \"C\"" : " COLLATE BINARY");
    for (int i = 0; i < runs; ++i) {
        split.push_back(SplitWithCount(postgres, argv[2], conninfo, ranges, from, after, splitRows));
        detail.push_back(Seconds([&] {
            detailRows = postgres ? PostgresCopy(conninfo, kDetail, from, after) : SqliteStep(argv[2], kDetail, from, after);
        }));
        grouped.push_back(Seconds([&] {
            groupedRows = postgres ? PostgresCopy(conninfo, bench::GroupedStatement(), from, after) : SqliteStep(argv[2], bench::GroupedStatement(), from, after);
        }));
        const auto [seconds, mb] = Batch(batch);
        wall.push_back(seconds);
        memory.push_back(mb);
    }
    unlink(out.c_str());
    const double floor = Median(detail) + Median(grouped);
    std::printf("RESULT detail rows=%zu seconds=%.3f\n", detailRows, Median(detail));
    std::printf("RESULT grouped rows=%zu seconds=%.3f\n", groupedRows, Median(grouped));
    std::printf("RESULT split8+count rows=%zu seconds=%.3f\n", splitRows, Median(split));
    std::printf("RESULT batch seconds=%.3f peak_rss_mb=%.1f vs_floor=%.2f vs_split8+count=%.2f cores=%ld\n", Median(wall),
                Median(memory), Median(wall) / floor, Median(wall) / Median(split), sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
