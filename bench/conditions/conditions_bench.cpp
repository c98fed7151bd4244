// What the criteria's full Unicode case costs SQLite on a scan: a "contains" condition as the
// builder writes it (ZX_UPPER(TEXTO) LIKE ...) against SQLite's own ASCII-only LIKE over the same
// rows, both through the application server. Usage:
//   conditions_bench [ROWS]       (1,000,000 by default; one row in ten has an accent)
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <appserver/ZNmRpansServer.h>
#include <vcl/AppServer.h>
#include <vcl/DBClient.h>
#include <vcl/Exceptions.h>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <sqlite3.h>
#include <chrono>
#include <cstdio>
#include <string>

namespace {

// Fills table T with one row per number from 1 to rows: row 9 holds "Salario integral 9" and row
// 10 "Salario básico 10". The recursive part always yields its first row, so a count below 1 has
// to be refused by the caller, as main does.
bool BuildFile(const QString& path, long rows)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // The insert is a single statement, so SQLite commits all the rows in one transaction instead
    // of one per row.
    const std::string sql = "CREATE TABLE T (ID INTEGER, TEXTO VARCHAR(40));"
                            "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < " + std::to_string(rows) + ") "
                            "INSERT INTO T SELECT I, CASE WHEN I % 10 = 0 THEN 'Salario básico ' || I "
                            "ELSE 'Salario integral ' || I END FROM N;";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The best of three runs, in seconds, and the row count.
double Best(IAppServer& server, const QString& sql, const TParams& params, long& count)
{
    // Larger than any real run, so the first measurement always replaces it.
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        // DtsPTemporal is a provider that runs the caller's SQL as it stands, which lets both
        // forms of the condition take the same path.
        const TDataPacketPtr packet = server.AS_GetRecords(QStringLiteral("DtsPTemporal"), sql, params);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // The statement must be a COUNT(*): its total is read from the first column of the first
        // row.
        count = long(packet->Columns[0].IntAt(0));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0, and the check on rows below then prints the usage
    // without building a file.
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    // Removes the folder and the database in it when main returns. The server is declared later,
    // so it is destroyed first.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("textos.db"));
    if (rows <= 0 || !BuildFile(file, rows)) {
        std::fprintf(stderr, "uso: conditions_bench [FILAS]\n");
        return 2;
    }
    RegisterZNmRpansServer();
    TConnectionSettings settings;
    settings.Server = file;
    auto server = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);

    // Never given data: it only tells the criteria builder that TEXTO is a string of 40.
    TClientDataSet fields(nullptr, QStringLiteral("textos"));
    fields.AddField({QStringLiteral("TEXTO"), TFieldType::ftString, 40});
    const QString select = QStringLiteral("SELECT COUNT(*) FROM T");
    try {
        // With 1,000,000 rows "integral" is in 900,000 and "básico" in 100,000, so the two passes
        // compare a frequent match with a rare one that has an accent.
        for (const char* value : {"integral", "básico"}) {
            TParams built;
            // The text is joined directly to the select, so it has to bring its own WHERE; the
            // values it refers to travel in built.
            const QString where = ConstruirCondiciones({{QStringLiteral("TEXTO"), QStringLiteral("contains"), QString::fromUtf8(value)}},
                                                       fields, QStringLiteral("SELECT TEXTO FROM T"), TOpcionesQbe(), built);
            TParams bare;
            // Only the %1 in the middle is replaced; the outer percent signs stay as LIKE
            // wildcards, giving "%integral%".
            bare.CreateParam(TFieldType::ftString, QStringLiteral("P")).SetAsString(QStringLiteral("%%1%").arg(QString::fromUtf8(value)));
            long criteria = 0, plain = 0;
            const double withCase = Best(*server, select + where, built, criteria);
            const double sqliteLike = Best(*server, select + QStringLiteral(" WHERE TEXTO LIKE :P ESCAPE '\\'"), bare, plain);
            // A ratio of 2.00 means the criteria took twice as long as LIKE. Equal found counts
            // show that both did the same work.
            std::printf("contains %-9s %ld rows: criteria %.3f s (%ld found), SQLite LIKE %.3f s (%ld found), ratio %.2f\n",
                        value, rows, withCase, criteria, sqliteLike, plain, withCase / sqliteLike);
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
