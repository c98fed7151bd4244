// What a data source tells the controls, and when it stays quiet.
#include "Packets.h"
#include "vcl/Application.h"
#include "vcl/DBClient.h"
#include <gtest/gtest.h>

namespace {

// Records every notice of a data source as a line of text.
struct NoticeLog {
    QStringList Lines;
    // Counts the OnDataChange calls alone; Lines also holds the signals.
    int DataChanges = 0;

    // Signals and the OnDataChange handler write to the same list, so the tests can check their
    // order against each other. A notice about no field in particular is written with "-".
    explicit NoticeLog(TDataSource& source)
    {
        QObject::connect(&source, &TDataSource::activeChanged, [this](bool a) { Lines << u"active %1"_qs.arg(int(a)); });
        QObject::connect(&source, &TDataSource::dataChanged, [this] { Lines << u"data"_qs; });
        QObject::connect(&source, &TDataSource::recordChanged,
                         [this](TField* f) { Lines << u"record %1"_qs.arg(f ? f->FieldName() : u"-"_qs); });
        QObject::connect(&source, &TDataSource::currentChanged, [this](int row) { Lines << u"current %1"_qs.arg(row); });
        QObject::connect(&source, &TDataSource::layoutChanged, [this] { Lines << u"layout"_qs; });
        source.OnDataChange = [this](QObject*, TField* f) {
            ++DataChanges;
            Lines << u"OnDataChange %1"_qs.arg(f ? f->FieldName() : u"-"_qs);
        };
    }
    // Hands over the lines and resets the count, so that each check sees just what happened since
    // the one before.
    QStringList Take()
    {
        DataChanges = 0;
        return std::exchange(Lines, {});
    }
};

class DataSourceTest : public ::testing::Test {
protected:
    TClientDataSet ds{nullptr, QStringLiteral("cds")};
    TDataSource source{nullptr, QStringLiteral("dsr")};
    std::unique_ptr<NoticeLog> log;

    void SetUp() override
    {
        source.SetDataSet(&ds);
        // The log starts after the dataset is attached, so what the attaching itself sends is not
        // recorded.
        log = std::make_unique<NoticeLog>(source);
    }
    void Load() { ds.SetData(MakePacket({IntColumn("N", TFieldType::ftInteger, {1, 2, 3})})); }
};

TEST_F(DataSourceTest, FollowsOpenMoveChangeAndClose)
{
    Load();
    EXPECT_EQ(log->Take(), (QStringList{u"active 1"_qs, u"layout"_qs, u"OnDataChange -"_qs}));
    // The current signal counts rows from 0: the second row is 1 here, while RecNo would be 2.
    ds.Next();
    EXPECT_EQ(log->Take(), (QStringList{u"current 1"_qs, u"OnDataChange -"_qs}));
    ds.Next(); // a move that goes nowhere says nothing
    ds.Next();
    // What the two moves sent is thrown away; by now the cursor is at the end, so the next move is
    // the one that must be silent.
    log->Take();
    ds.Next();
    EXPECT_EQ(log->Take(), QStringList{});
    ds.Edit();
    // A change to one field names it, so a control bound to another can ignore the notice. Posting
    // then reports the data as a whole and no field.
    ds.Fields()[0]->SetAsInteger(9);
    EXPECT_EQ(log->Take(), (QStringList{u"record N"_qs, u"OnDataChange N"_qs}));
    ds.Post();
    EXPECT_EQ(log->Take(), (QStringList{u"data"_qs, u"current 2"_qs, u"OnDataChange -"_qs}));
    ds.Close();
    EXPECT_EQ(log->Take(), (QStringList{u"active 0"_qs, u"layout"_qs, u"OnDataChange -"_qs}));
}

TEST_F(DataSourceTest, QuietWhileControlsAreDisabledThenOneNotice)
{
    Load();
    log->Take();
    // The calls nest: two disables need two enables before anything is sent.
    ds.DisableControls();
    ds.DisableControls();
    // Many moves, edits and posts happen here, and they must come out as a single round of notices
    // telling the final state: the cursor on the third row, index 2.
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.Fields()[0]->SetAsInteger(ds.Fields()[0]->AsInteger() * 10);
        ds.Post();
    }
    ds.EnableControls();
    EXPECT_EQ(log->Take(), QStringList{}) << "still disabled once";
    ds.EnableControls();
    EXPECT_EQ(log->DataChanges, 1);
    EXPECT_EQ(log->Take(), (QStringList{u"data"_qs, u"current 2"_qs, u"OnDataChange -"_qs}));

    // A close and a reopen while disabled still reach the controls as a change of state.
    ds.DisableControls();
    ds.Close();
    ds.EnableControls();
    // The close sends its own state notices first and then the usual round, where -1 stands for no
    // current row.
    EXPECT_EQ(log->Take(), (QStringList{u"active 0"_qs, u"layout"_qs, u"data"_qs, u"current -1"_qs, u"OnDataChange -"_qs}));
}

TEST_F(DataSourceTest, DisabledSourceAndDetachedDataSet)
{
    source.SetEnabled(false);
    Load();
    ds.Next();
    EXPECT_EQ(log->Take(), QStringList{});
    // Nothing missed is replayed: the open and the move come out as one OnDataChange once the
    // source is enabled.
    source.SetEnabled(true);
    EXPECT_EQ(log->DataChanges, 1);
    log->Take();

    source.SetDataSet(nullptr);
    // Detaching may send notices of its own, which are dropped here; the check is that later moves
    // of the dataset no longer reach the source.
    log->Take();
    ds.Next();
    EXPECT_EQ(log->Take(), QStringList{});
}

// A handler that raises is reported by the application; the dataset operation goes on.
TEST_F(DataSourceTest, HandlerErrorsStayInsideDispatch)
{
    QStringList reported;
    Application->OnException = [&](QObject* sender, const Exception& e) { reported << sender->objectName() + u": "_qs + e.Message(); };
    // This replaces the log's handler. Opening calls it once, so one report is expected, with the
    // source as sender.
    source.OnDataChange = [](QObject*, TField*) { throw EConvertError(u"mal dato"_qs); };
    EXPECT_NO_THROW(Load());
    EXPECT_TRUE(ds.Active());
    // Application is shared by all tests and the handler refers to a local list, so it has to be
    // removed before the test ends.
    Application->OnException = nullptr;
    EXPECT_EQ(reported, QStringList{u"dsr: mal dato"_qs});
}

// The source outlives the dataset. The dataset's destruction must clear the source's pointer and
// send a last inactive notice, or controls would go on reading rows that are gone.
TEST(DataSourceLifetimeTest, DataSetDestroyedFirst)
{
    TDataSource source;
    bool lastActive = true;
    QObject::connect(&source, &TDataSource::activeChanged, [&](bool a) { lastActive = a; });
    {
        TClientDataSet ds;
        source.SetDataSet(&ds);
        ds.SetData(MakePacket({IntColumn("N", TFieldType::ftInteger, {1})}));
        EXPECT_TRUE(lastActive);
    }
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(lastActive);
}

} // namespace
