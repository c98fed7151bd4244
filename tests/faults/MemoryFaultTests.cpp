// The export under an address-space limit (RLIMIT_AS). Each run is a fresh process of this program
// (a process that ran other tests keeps freed memory and thread stacks that a limit does not
// reach), whose limit is set just above what it uses once its rows are ready: the export either
// writes the file or ends in the memory message with the older file intact; never a signal. A
// limit that the one-thread writer fits in must not stop the parallel one.
#include "XlsxReader.h"
#include "xlsx/XlsxWorkbookWriter.h"
#include <ZentixControls/TncExcelExport.h>
#include <vcl/DBClient.h>
#include <vcl/Exceptions.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include "ConceptRows.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A scratch file of no name for the sheets' pieces, as the exporter gives the writer one.
struct ScratchFile {
    int Fd = ::open(QDir::tempPath().toLocal8Bit().constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    ScratchFile() { EXPECT_GE(Fd, 0) << "no anonymous scratch file"; }
    ~ScratchFile() { if (Fd >= 0) ::close(Fd); }
};


constexpr int kRows = 20000;
constexpr std::uint64_t kMiB = 1u << 20;
// What the child is asked to do: "writer THREADS", "export" or "stream", the margin in bytes, the file.
constexpr char kJobVariable[] = "ZENTIX_MEMORY_FAULT_JOB";

enum TEnd { Written = 0, OtherError = 2, OutOfMemory = 3 };

std::unique_ptr<TClientDataSet> Payroll()
{
    return testdata::ConceptRows(QStringLiteral("CdsMemoria"), kRows);
}

void WriteDirect(TDataSet& ds, unsigned threads, const std::string& path)
{
    std::vector<xlsx::TColumn> columns;
    const xlsx::TCellKind kinds[] = {xlsx::TCellKind::Text, xlsx::TCellKind::Integer, xlsx::TCellKind::Amount};
    for (int c = 0; c < 3; ++c)
        columns.push_back({ds.Fields()[c], kinds[c], 20, ds.Fields()[c]->FieldName().toStdString(), {}});
    const xlsx::TWorkbookLayout formats;
    const TDocumentProperties properties;
    xlsx::TXlsxWorkbookWriter writer(columns, kRows, 1048575, formats, properties);
    writer.Settings.Threads = threads;
    writer.Settings.PieceBytes = 64 << 10; // some fifty pieces, work for every thread
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("open");
    const ScratchFile scratch;
    writer.Write(fd, scratch.Fd);
}

void ExportTo(TDataSet& ds, const QString& path)
{
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(&ds);
    for (TField* field : ds.Fields())
        exporter.CamposExportar.Add(field->FieldName());
    exporter.OutputFile = path;
    exporter.OpenWhenDone = false;
    exporter.ExportDataSet();
}

// The same rows handed over in blocks made on the fly, each dropped once written.
void StreamTo(const QString& path)
{
    constexpr int kBlockRows = 1500;
    const auto described = testdata::ConceptRows(QStringLiteral("CdsMemoria"), 0);
    TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
    exporter.SetDataSet(described.get());
    for (TField* field : described->Fields())
        exporter.CamposExportar.Add(field->FieldName());
    exporter.OutputFile = path;
    exporter.OpenWhenDone = false;
    int made = 0;
    exporter.ExportBlocks([&]() -> std::shared_ptr<TDataSet> {
        if (made >= kRows)
            return nullptr;
        const int rows = std::min(kBlockRows, kRows - made);
        std::shared_ptr<TDataSet> block = testdata::ConceptRows(QStringLiteral("CdsBloque"), rows, made);
        made += rows;
        return block;
    }, kRows);
}

struct TChild {
    bool Exited = false;
    int Status = -1;
    std::string Text; // an error's text, from the child's standard output
};

// Starts this program as the child of `job`; see RunMemoryFaultJob.
TChild RunChild(const QString& job, std::uint64_t margin, const QString& path)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kJobVariable), QStringLiteral("%1;%2;%3").arg(job).arg(margin).arg(path));
    environment.insert(QStringLiteral("ZENTIX_EXPORT_THREADS"), QStringLiteral("16"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    TChild outcome;
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        outcome.Text = "did not end";
        return outcome;
    }
    outcome.Exited = child.exitStatus() == QProcess::NormalExit;
    outcome.Status = child.exitCode();
    outcome.Text = child.readAllStandardOutput().toStdString();
    return outcome;
}

std::string Describe(const TChild& child)
{
    return (child.Exited ? "exit " : "crashed, ") + std::to_string(child.Status) + (child.Text.empty() ? "" : ": " + child.Text);
}

TEST(MemoryFaults, TheWriterUnderALimitWritesOrRaisesAndManyThreadsFitWhereOneDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // From no room at all for a thread's stack to room for a few threads with their arenas.
    const std::uint64_t margins[] = {1 * kMiB, 24 * kMiB, 64 * kMiB, 128 * kMiB, 256 * kMiB, 512 * kMiB};
    for (const std::uint64_t margin : margins) {
        SCOPED_TRACE(testing::Message() << margin / kMiB << " MiB above the use");
        const QString manyPath = dir.filePath(QStringLiteral("varios-%1.xlsx").arg(margin / kMiB));
        const TChild one = RunChild(QStringLiteral("writer 1"), margin, dir.filePath(QStringLiteral("uno-%1.xlsx").arg(margin / kMiB)));
        const TChild many = RunChild(QStringLiteral("writer 16"), margin, manyPath);
        for (const TChild* child : {&one, &many}) {
            ASSERT_TRUE(child->Exited) << Describe(*child);
            ASSERT_TRUE(child->Status == Written || child->Status == OutOfMemory) << Describe(*child);
        }
        if (one.Status == Written) {
            EXPECT_EQ(many.Status, Written) << "the parallel writer failed where one thread fits: " << Describe(many);
        }
        if (margin == margins[0]) {
            EXPECT_EQ(many.Status, OutOfMemory) << "no room at all still wrote";
        }
        if (margin == margins[std::size(margins) - 1]) {
            ASSERT_EQ(many.Status, Written) << Describe(many);
            // The file of the freest run read back: every row, the last one last.
            const QJsonArray sheets = testxlsx::Read(manyPath)[u"sheets"].toArray();
            ASSERT_EQ(sheets.size(), 1);
            const QJsonArray rows = sheets[0].toObject()[u"rows"].toArray();
            ASSERT_EQ(rows.size(), kRows + 1);
            EXPECT_EQ(rows[kRows].toArray()[1].toObject()[u"v"].toInt(), kRows - 1);
        }
    }
}

TEST(MemoryFaults, AnExportThatRunsOutOfMemoryGivesTheMessageAndKeepsTheOlderFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("reporte.xlsx"));
    {
        QFile older(target);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("el archivo de antes");
    }
    // Room for the temporary file but not for the writer's threads and buffers.
    const TChild child = RunChild(QStringLiteral("export"), 2 * kMiB, target);
    ASSERT_TRUE(child.Exited) << Describe(child);
    EXPECT_EQ(child.Status, OtherError) << Describe(child);
    EXPECT_EQ(QString::fromStdString(child.Text), OutOfMemoryMessage());
    QFile older(target);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("el archivo de antes"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("reporte.xlsx")});
}

// The streamed export makes its blocks under the limit, while the dataset export's rows were made
// before it: still, where the dataset export fits the streamed one fits, and it never ends in a signal.
TEST(MemoryFaults, AStreamedExportFitsWhereTheDataSetExportFitsAndOtherwiseGivesTheMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::uint64_t margins[] = {2 * kMiB, 24 * kMiB, 64 * kMiB, 128 * kMiB, 256 * kMiB, 512 * kMiB};
    for (const std::uint64_t margin : margins) {
        SCOPED_TRACE(testing::Message() << margin / kMiB << " MiB above the use");
        const QString dataSetPath = dir.filePath(QStringLiteral("conjunto-%1.xlsx").arg(margin / kMiB));
        const QString streamedPath = dir.filePath(QStringLiteral("bloques-%1.xlsx").arg(margin / kMiB));
        const TChild whole = RunChild(QStringLiteral("export"), margin, dataSetPath);
        const TChild streamed = RunChild(QStringLiteral("stream"), margin, streamedPath);
        for (const TChild* child : {&whole, &streamed}) {
            ASSERT_TRUE(child->Exited) << Describe(*child);
            if (child->Status != Written) {
                EXPECT_EQ(child->Status, OtherError) << Describe(*child);
                EXPECT_EQ(QString::fromStdString(child->Text), OutOfMemoryMessage());
            }
        }
        if (whole.Status == Written) {
            EXPECT_EQ(streamed.Status, Written) << "the streamed export failed where the dataset export fits: "
                                                << Describe(streamed);
        }
        if (margin == margins[std::size(margins) - 1]) {
            ASSERT_EQ(streamed.Status, Written) << Describe(streamed);
            const QJsonArray rows = testxlsx::Read(streamedPath)[u"sheets"].toArray()[0].toObject()[u"rows"].toArray();
            ASSERT_EQ(rows.size(), kRows + 1);
            EXPECT_EQ(rows[kRows].toArray()[1].toObject()[u"v"].toInt(), kRows - 1);
        }
    }
    // Nothing but the files written: no scratch file of the pieces, no temporary.
    for (const QString& entry : QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry.endsWith(QLatin1String(".xlsx")) && !entry.startsWith(QLatin1Char('.'))) << entry.toStdString();
}

} // namespace

namespace faults {

// The child's side: with its job in the environment, prepares the rows, limits itself to what it
// uses plus the margin, runs the job and gives its end as the exit status (an Exception's text on
// standard output); -1 when this process is no such child.
int RunMemoryFaultJob()
{
    const QStringList job = qEnvironmentVariable(kJobVariable).split(QLatin1Char(';'));
    if (job.size() != 3)
        return -1;
    const bool streamed = job[0] == QLatin1String("stream");
    const auto ds = streamed ? testdata::ConceptRows(QStringLiteral("CdsMemoria"), 0) : Payroll();
    const std::string path = QFile::encodeName(job[2]).toStdString();
    const bool direct = job[0].startsWith(QLatin1String("writer "));
    const unsigned threads = job[0].mid(7).toUInt();
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "re");
    if (!statm || std::fscanf(statm, "%llu", &pages) != 1)
        return OtherError;
    std::fclose(statm);
    const rlimit limit{rlim_t(pages * std::uint64_t(sysconf(_SC_PAGESIZE)) + job[1].toULongLong()), RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        return OtherError;
    try {
        if (direct)
            WriteDirect(*ds, threads, path);
        else if (streamed)
            StreamTo(job[2]);
        else
            ExportTo(*ds, job[2]);
        return Written;
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    } catch (const std::exception& e) {
        // An Exception's UTF-8 text, ready without allocating.
        (void)!::write(STDOUT_FILENO, e.what(), std::strlen(e.what()));
        return OtherError;
    }
}

} // namespace faults
