// The export under an address-space limit (RLIMIT_AS), each run in a forked child whose limit is
// set just above what it already uses: the export either writes the file or ends in the memory
// message with the older file intact; never a signal. A limit that the one-thread writer fits in
// must not stop the parallel one.
#include "XlsxReader.h"
#include "xlsx/XlsxWorkbookWriter.h"
#include <ZentixControls/TncExcelExport.h>
#include <vcl/DBClient.h>
#include <vcl/Exceptions.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRows = 20000;
constexpr std::uint64_t kMiB = 1u << 20;

std::unique_ptr<TClientDataSet> Payroll()
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, QStringLiteral("CdsMemoria"));
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40});
    ds->AddField({QStringLiteral("COD_CONC"), TFieldType::ftInteger});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat});
    ds->CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsString(QStringLiteral("Concepto de nómina número %1 del mes").arg(i));
        ds->Fields()[1]->SetAsInteger(i);
        ds->Fields()[2]->SetAsFloat(i * 1.25);
        ds->Post();
    }
    return ds;
}

enum TEnd { Written = 0, OutOfMemory = 3, OtherError = 2 };

struct TChild {
    bool Exited = false;
    int Status = -1; // exit status, or the signal
    std::string Text;
};

// Runs `body` in a child limited to what it uses now plus `margin` bytes of address space. The
// child exits Written, OutOfMemory (std::bad_alloc reached it) or OtherError; an Exception's text
// comes back through a pipe. Nothing in the child paints, so the parent's threads are not missed.
TChild UnderLimit(std::uint64_t margin, const std::function<void()>& body)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        auto say = [&](const char* text) { (void)!::write(channel[1], text, std::strlen(text)); };
        unsigned long long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "re");
        if (!statm || std::fscanf(statm, "%llu", &pages) != 1)
            ::_exit(OtherError);
        std::fclose(statm);
        const rlimit limit{rlim_t(pages * std::uint64_t(sysconf(_SC_PAGESIZE)) + margin), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            ::_exit(OtherError);
        try {
            body();
            ::_exit(Written);
        } catch (const std::bad_alloc&) {
            ::_exit(OutOfMemory);
        } catch (const std::exception& e) {
            say(e.what()); // an Exception's UTF-8 text, ready without allocating
            ::_exit(OtherError);
        }
    }
    ::close(channel[1]);
    TChild child;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
        child.Text.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid) {
        child.Exited = WIFEXITED(status);
        child.Status = child.Exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return child;
}

std::string Describe(const TChild& child)
{
    return (child.Exited ? "exit " : "signal ") + std::to_string(child.Status) + (child.Text.empty() ? "" : ": " + child.Text);
}

TEST(MemoryFaults, TheWriterUnderALimitWritesOrRaisesAndManyThreadsFitWhereOneDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto ds = Payroll();
    std::vector<xlsx::TColumn> columns;
    const xlsx::TCellKind kinds[] = {xlsx::TCellKind::Text, xlsx::TCellKind::Integer, xlsx::TCellKind::Amount};
    for (int c = 0; c < 3; ++c)
        columns.push_back({ds->Fields()[c], kinds[c], 20, ds->Fields()[c]->FieldName().toStdString()});
    const xlsx::TWorkbookLayout formats;
    const TDocumentProperties properties;

    auto write = [&](unsigned threads, const QString& path) {
        return [&, threads, path] {
            xlsx::TXlsxWorkbookWriter writer(columns, kRows, 1048575, formats, properties);
            writer.Settings.Threads = threads;
            writer.Settings.PieceBytes = 64 << 10; // some fifty pieces, work for every thread
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0)
                throw std::runtime_error("open");
            writer.Write(fd);
        };
    };
    // From no room at all for a thread's stack to room for a few threads with their arenas.
    const std::uint64_t margins[] = {1 * kMiB, 24 * kMiB, 64 * kMiB, 128 * kMiB, 256 * kMiB, 512 * kMiB};
    for (const std::uint64_t margin : margins) {
        SCOPED_TRACE(testing::Message() << margin / kMiB << " MiB above the use");
        const QString onePath = dir.filePath(QStringLiteral("uno-%1.xlsx").arg(margin / kMiB));
        const QString manyPath = dir.filePath(QStringLiteral("varios-%1.xlsx").arg(margin / kMiB));
        const TChild one = UnderLimit(margin, write(1, onePath));
        const TChild many = UnderLimit(margin, write(16, manyPath));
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
    const auto ds = Payroll();
    qputenv("ZENTIX_EXPORT_THREADS", "16");
    // Room for the temporary file but not for the writer's threads and buffers.
    const TChild child = UnderLimit(2 * kMiB, [&] {
        TncExcelExport exporter(nullptr, QStringLiteral("ncExcelExport"));
        exporter.SetDataSet(ds.get());
        for (TField* field : ds->Fields())
            exporter.CamposExportar.Add(field->FieldName());
        exporter.OutputFile = target;
        exporter.OpenWhenDone = false;
        exporter.ExportDataSet();
    });
    qunsetenv("ZENTIX_EXPORT_THREADS");
    ASSERT_TRUE(child.Exited) << Describe(child);
    EXPECT_EQ(child.Status, OtherError) << Describe(child);
    EXPECT_EQ(QString::fromStdString(child.Text), OutOfMemoryMessage());
    QFile older(target);
    ASSERT_TRUE(older.open(QIODevice::ReadOnly));
    EXPECT_EQ(older.readAll(), QByteArray("el archivo de antes"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("reporte.xlsx")});
}

} // namespace
