// The report's run driven directly, without the screen: a request in, the recorded events out.
#include "appserver/ReadSessionHooks.h"
#include <vcl/ScopeGuard.h>
#include "DNmRpans.h"
#include "ReportCore.h"
#include "ReportFixture.h"
#include "ReportTexts.h"
#include "TestDatabases.h"
#include "UCrearProceso.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TncExcelExport.h>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <vector>

namespace {

using ReportRun::TEnd;
using ReportRun::TPhase;

using Core = ReportFixture;

// Every event as it came.
struct TRecorder : ReportRun::TSink {
    struct TPhaseStart { TPhase Phase; std::size_t Total; };
    struct TStep { TPhase Phase; std::size_t Done; std::size_t Total; };
    std::vector<TPhaseStart> Phases;
    std::vector<TStep> Steps;
    std::size_t Items = 0;
    QStringList Notices;
    std::vector<ReportRun::TOutcome> Ends;
    std::vector<ReportRun::TTotals> Counts; // the detail's, then the file's
    // Answers "no" once this many steps of this phase came; never when unset.
    std::optional<std::pair<TPhase, std::size_t>> StopAt;

    void PhaseStarted(TPhase phase, std::size_t total) override { Phases.push_back({phase, total}); }
    void ItemStarted(TPhase, double, const QString&) override { ++Items; }
    void Progress(TPhase phase, std::size_t done, std::size_t total) override { Steps.push_back({phase, done, total}); }
    void Notice(const QString& text) override { Notices << text; }
    void Counted(TPhase, const ReportRun::TTotals& totals) override { Counts.push_back(totals); }
    bool Continue() override
    {
        if (!StopAt)
            return true;
        std::size_t seen = 0;
        for (const TStep& s : Steps)
            seen += s.Phase == StopAt->first;
        return seen < StopAt->second;
    }
    void Ended(const ReportRun::TOutcome& outcome) override { Ends.push_back(outcome); }

    // Repeats are kept: a phase started twice appears twice, and comparing with the full expected
    // list then fails.
    std::vector<TPhase> PhaseOrder() const
    {
        std::vector<TPhase> order;
        for (const TPhaseStart& p : Phases)
            order.push_back(p.Phase);
        return order;
    }
    std::vector<TStep> StepsOf(TPhase phase) const
    {
        std::vector<TStep> steps;
        for (const TStep& s : Steps)
            if (s.Phase == phase)
                steps.push_back(s);
        return steps;
    }
};

ReportRun::TRequest January(const QString& out)
{
    return RunRequest(Day(2024, 1, 1), Day(2024, 1, 31), out);
}

// Hidden entries and folders count too, so a dot-named temporary left behind is seen. Without
// NoDotAndDotDot an empty folder would still list two entries.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Progress of one phase never goes back and ends at its total.
void ExpectMonotoneToTotal(const std::vector<TRecorder::TStep>& steps, std::size_t total)
{
    // Guards the call to back() below. A fatal assertion leaves only this helper, and the calling
    // test goes on with its next line.
    ASSERT_FALSE(steps.empty());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].Total, total);
        // The first step has nothing before it to compare with. Equal neighbours pass, as progress
        // may stand still but not drop.
        if (i > 0) {
            EXPECT_GE(steps[i].Done, steps[i - 1].Done);
        }
    }
    EXPECT_EQ(steps.back().Done, total);
}

TEST_F(Core, AWrittenRunGoesThroughItsPhasesInOrderAndNamesItsFile)
{
    LoadSqlite();
    const QString out = ExportDir + "/enero.xlsx";
    TRecorder sink;
    const ReportRun::TOutcome outcome = NucleoDelReporte->Run(January(out), sink);

    ASSERT_EQ(outcome.End, TEnd::Written) << outcome.Message.toStdString();
    // The grouped rows go to the file as they are read, the detail counted alongside: no copy
    // into the local table, and the rows in all known only at the end.
    EXPECT_EQ((sink.PhaseOrder()), (std::vector<TPhase>{TPhase::Grouped, TPhase::File}));
    const auto detail = sink.StepsOf(TPhase::Detail);
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0].Done, 10u) << "company 1's detail rows of January";
    EXPECT_EQ(sink.Items, 0u);
    ExpectMonotoneToTotal(sink.StepsOf(TPhase::File), 9);
    ASSERT_EQ(sink.Ends.size(), 1u);
    EXPECT_EQ(sink.Ends[0].File, out);
    EXPECT_EQ(outcome.File, out);
    EXPECT_EQ(outcome.Rows, 9u);
    EXPECT_TRUE(QFileInfo(out).isFile());
    EXPECT_TRUE(sink.Notices.isEmpty());
    EXPECT_TRUE(Messages.isEmpty()) << "no message box: " << Messages.join('|').toStdString();
    EXPECT_TRUE(Module()->ncExcelExport->OutputFile.isEmpty()) << "the screen's own target comes back";
    EXPECT_TRUE(Module()->ncExcelExport->OpenWhenDone);
}

// Read in parts of one employee each, the rows come in several blocks and, for the first employee
// alone, the last ones empty: the bar's total is a forecast from the part read until the end,
// never below the rows written, and it ends full.
TEST_F(Core, TheFilesProgressInManyBlocksEndsFullAndNeverRunsAheadOfItsTotal)
{
    LoadSqlite();
    appserver::TReadSessionHooks hooks;
    hooks.Parts = 2;
    hooks.PartEmployees = 1;
    appserver::SetReadSessionHooks(hooks);
    const auto restore = vcl::OnScopeExit([] { appserver::SetReadSessionHooks({}); });
    for (const bool firstAlone : {false, true}) {
        SCOPED_TRACE(firstAlone ? "the first employee alone" : "every employee");
        ReportRun::TRequest request = January(ExportDir + "/enero.xlsx");
        if (firstAlone)
            request.Conditions = LeerCondiciones({{"COD_EMPL", "<=", "1001"}}, *Module()->QryNmRpans, TOpcionesQbe());
        TRecorder sink;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
        ASSERT_EQ(outcome.End, TEnd::Written) << outcome.Message.toStdString();
        const auto steps = sink.StepsOf(TPhase::File);
        ASSERT_FALSE(steps.empty());
        for (const auto& step : steps)
            EXPECT_LE(step.Done, step.Total);
        EXPECT_EQ(steps.back().Done, outcome.Rows);
        EXPECT_EQ(steps.back().Total, outcome.Rows);
    }
}

TEST_F(Core, RefusalsAndEmptyResultsEndWithTheirMessageAndNoFile)
{
    LoadSqlite();
    const QString out = ExportDir + "/r.xlsx";
    struct Case {
        const char* name;
        std::function<void(ReportRun::TRequest&)> change;
        TEnd end;
        QString message;
        std::vector<TPhase> phases;
    };
    const Case cases[] = {
        {"initial after final", [](ReportRun::TRequest& r) { r.From = Day(2024, 2, 1); }, TEnd::DateRange,
         QString::fromUtf8("Se encontró una inconsistencia en el rango de fecha:\rLa Fecha Inicial no puede ser mayor a la Fecha Final"), {}},
        {"no payroll type", [](ReportRun::TRequest& r) { r.Types = {}; }, TEnd::NoPayrollTypes,
         QString::fromUtf8("Debe seleccionar por lo menos un tipo de nómina..."), {}},
        {"only an unknown letter", [](ReportRun::TRequest& r) { r.Types = {}; EXPECT_FALSE(r.Types.Add('Z')); }, TEnd::NoPayrollTypes,
         QString::fromUtf8("Debe seleccionar por lo menos un tipo de nómina..."), {}},
        {"no rows", [](ReportRun::TRequest& r) { r.From = Day(2090, 3, 1); r.To = Day(2090, 3, 31); }, TEnd::NoRows,
         QString::fromUtf8("No ha seleccionado ningún registro para procesar..."), {TPhase::Grouped}},
        {"missing folder", [&](ReportRun::TRequest& r) { r.OutputFile = ExportDir + "/no-hay/r.xlsx"; }, TEnd::Target,
         "No existe la carpeta de exportación: " + ExportDir + "/no-hay", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportRun::TRequest request = January(out);
        c.change(request);
        TRecorder sink;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
        EXPECT_EQ(outcome.End, c.end);
        EXPECT_EQ(outcome.Message, c.message);
        ASSERT_EQ(sink.Ends.size(), 1u);
        EXPECT_EQ(sink.Ends[0].End, c.end);
        EXPECT_EQ(sink.PhaseOrder(), c.phases) << "nothing written";
        EXPECT_TRUE(Entries(ExportDir).isEmpty()) << Entries(ExportDir).join(',').toStdString();
    }
    // Conditions are read where they are given, before any request holds them: an unknown field
    // never reaches a run.
    try {
        LeerCondiciones({{"FOO", "=", "1"}}, *Module()->QryNmRpans, TOpcionesQbe());
        ADD_FAILURE() << "an unknown field was read";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("El campo \"FOO\" no existe en la consulta..."));
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
}

TEST_F(Core, StopDuringTheFileLeavesNoFile)
{
    LoadSqlite();
    const QString out = ExportDir + "/r.xlsx";
    {
        const TPhase phase = TPhase::File;
        const std::size_t steps = 1;
        TRecorder sink;
        sink.StopAt = std::pair{phase, steps};
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(January(out), sink);
        EXPECT_EQ(outcome.End, TEnd::Stopped);
        EXPECT_EQ(outcome.Message, QString::fromUtf8("El proceso fue detenido por el usuario: no se exportó ningún archivo."));
        EXPECT_EQ(sink.StepsOf(phase).size(), steps) << "no further step once told to stop";
        EXPECT_TRUE(Entries(ExportDir).isEmpty()) << "no file and no temporary: " << Entries(ExportDir).join(',').toStdString();
        EXPECT_FALSE(Module()->QryNmRpans->Active());
        EXPECT_FALSE(Module()->QryAgrNmRpans->Active());
    }
}

TEST_F(Core, AnUnknownPrototypeIsANoticeAndLeavesNoConceptOut)
{
    LoadSqlite();
    const QString out = ExportDir + "/r.csv";
    ReportRun::TRequest request = January(out);
    // No prototype has this code. The run treats that as a notice and goes on, where an unknown
    // field in a condition ends it.
    request.Prototype = 77;
    TRecorder sink;
    const ReportRun::TOutcome outcome = NucleoDelReporte->Run(request, sink);
    ASSERT_EQ(outcome.End, TEnd::Written) << outcome.Message.toStdString();
    EXPECT_EQ(sink.Notices, QStringList{QString::fromUtf8("Aviso: no hay un prototipo de pago con el código 77; no se excluye ningún concepto.")});
    EXPECT_EQ(outcome.Rows, 9u) << "every grouped row, as without a prototype";
    EXPECT_EQ(sink.StepsOf(TPhase::Detail)[0].Done, 10u);
}

// An allocation that fails anywhere in the run ends it with the one Spanish text for it, never the
// exception's own ("std::bad_alloc"); so does any other failure that is not the system's own.
TEST_F(Core, AFailedAllocationOrAStrayExceptionEndsTheRunInSpanish)
{
    LoadSqlite();
    struct TFailing final : TRecorder {
        std::function<void()> Throw;
        void Counted(TPhase phase, const ReportRun::TTotals&) override
        {
            if (phase == TPhase::Detail)
                Throw();
        }
    };
    const struct {
        const char* what;
        std::function<void()> fail;
        QString message;
    } cases[] = {
        {"out of memory", [] { throw std::bad_alloc(); }, OutOfMemoryMessage()},
        {"a container too long", [] { std::vector<int>().reserve(std::size_t(-1)); }, OutOfMemoryMessage()},
        {"a stray exception", [] { throw std::runtime_error("boom"); }, QStringLiteral("Error inesperado del programa (boom)...")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TFailing sink;
        sink.Throw = c.fail;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(January(ExportDir + "/r.xlsx"), sink);
        EXPECT_EQ(outcome.End, TEnd::Failed);
        EXPECT_EQ(outcome.Message, c.message);
        ASSERT_EQ(sink.Ends.size(), 1u);
        EXPECT_EQ(sink.Ends[0].Message, c.message);
        EXPECT_TRUE(Entries(ExportDir).isEmpty());
    }
    EXPECT_TRUE(OutOfMemoryMessage().startsWith(QStringLiteral("Memoria insuficiente")));
}

// The batch's way: one call reads the detail's count and the grouped rows on one state of the
// database, so a payroll recalculated as the run starts is read whole, by both, and the file adds
// up to the detail's count of the new payroll. (The check that would catch two states apart is the
// screen's too, where the query and the Accept are two reads.)
TEST_F(Core, APayrollChangedAsTheBatchStartsIsReadOnOneStateByCountAndFile)
{
    const QString database = testdb::TempPath(QStringLiteral("cambiada.db"));
    QFile::remove(database);
    testdb::CreateSqliteFile(database, testdb::FixtureSql().constData());
    TConnectionSettings settings;
    settings.Protocol = QStringLiteral("SQLITE");
    settings.Server = database;
    Load(settings, 0);

    struct TRecalculation final : TRecorder {
        QString Database;
        const char* Sql = nullptr;
        void PhaseStarted(TPhase phase, std::size_t total) override
        {
            TRecorder::PhaseStarted(phase, total);
            if (phase == TPhase::Grouped)
                testdb::ExecOnSqlite(Database, Sql);
        }
    };
    TRecorder before;
    ASSERT_EQ(NucleoDelReporte->Run(January(ExportDir + "/antes.xlsx"), before).End, TEnd::Written);
    const ReportRun::TTotals unchanged = before.Counts.back();
    const struct { const char* what; const char* sql; double value, quantity; } changes[] = {
        {"a value by one cent", "UPDATE NM_ACUMU SET VAL_ACUM = VAL_ACUM + 0.01 WHERE COD_EMPR = 1 AND VAL_ACUM = 1500001", 0.01, 0},
        {"a quantity", "UPDATE NM_ACUMU SET CAN_ACUM = CAN_ACUM + 1 WHERE COD_EMPR = 1 AND VAL_ACUM = 80000", 0.01, 1},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const QString out = ExportDir + "/enero.xlsx";
        TRecalculation sink;
        sink.Database = database;
        sink.Sql = change.sql;
        const ReportRun::TOutcome outcome = NucleoDelReporte->Run(January(out), sink);
        ASSERT_EQ(outcome.End, TEnd::Written) << outcome.Message.toStdString();
        ASSERT_EQ(sink.Counts.size(), 2u);
        EXPECT_EQ(sink.Counts[0].Value, outcome.Totals.Value) << "the detail's count and the file read one state";
        EXPECT_EQ(sink.Counts[0].Quantity, outcome.Totals.Quantity);
        EXPECT_DOUBLE_EQ(outcome.Totals.Value, unchanged.Value + change.value) << "the new payroll, whole";
        EXPECT_DOUBLE_EQ(outcome.Totals.Quantity, unchanged.Quantity + change.quantity);
        EXPECT_TRUE(Messages.isEmpty()) << "the run itself asks nothing: " << Messages.join('|').toStdString();
    }
}

} // namespace
