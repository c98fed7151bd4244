// The navigator's buttons follow the dataset's position and move it.
#include "ZentixControls/TZNavegador.h"
#include <vcl/DBClient.h>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class NavegadorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ds.AddField({QStringLiteral("COD"), TFieldType::ftInteger});
        ds.CreateDataSet();
        for (int i = 1; i <= 3; ++i) {
            ds.Append();
            ds.Fields()[0]->SetAsInteger(i);
            ds.Post();
        }
        // Starts on record 1 of 3, the state in which first and prior are disabled.
        ds.First();
        source.SetDataSet(&ds);
        nav.SetVisibleButtons(nbFirst | nbPrior | nbNext | nbLast);
        nav.SetFlat(true);
        nav.resize(100, 25);
        nav.SetDataSource(&source);
        nav.show();
    }

    // Enabled state of first, prior, next, last, as a string of 1 and 0.
    std::string States() const
    {
        std::string s;
        for (const char* name : {"First", "Prior", "Next", "Last"}) {
            auto* b = nav.findChild<QToolButton*>(QString::fromLatin1(name));
            // A button that cannot be found reads as 0, so a missing button fails a check instead
            // of crashing it.
            s += b && b->isEnabled() ? '1' : '0';
        }
        return s;
    }

    TClientDataSet ds;
    TDataSource source;
    // Declared last so that it is destroyed before the source and the dataset it follows.
    TZNavegador nav{nullptr, QStringLiteral("ZNavegador1")};
};

// Buttons must be right after any kind of change: moves, deletes, an append, closing the dataset
// and unlinking it. For three records, record 1 gives "0011", record 2 "1111" and record 3 "1100".
TEST_F(NavegadorTest, ButtonsFollowThePosition)
{
    EXPECT_EQ(States(), "0011");
    ds.Next();
    EXPECT_EQ(States(), "1111");
    ds.Last();
    EXPECT_EQ(States(), "1100");
    // Reached without First(): the first row still has nothing before it.
    ds.SetRecNo(1);
    EXPECT_EQ(States(), "0011");
    ds.SetRecNo(3);
    EXPECT_EQ(States(), "1100");
    // Deleting record 3 and then record 2 leaves a single row that is both first and last, so all
    // four buttons go off.
    ds.Delete();
    ds.Delete();
    EXPECT_EQ(States(), "0000"); // one row: no move possible
    ds.Delete();
    EXPECT_EQ(States(), "0000");
    ds.Append();
    ds.Fields()[0]->SetAsInteger(9);
    ds.Post();
    // The posted row is the only one, so having data again still enables nothing.
    EXPECT_EQ(States(), "0000");
    ds.Close();
    EXPECT_EQ(States(), "0000");
    source.SetDataSet(nullptr);
    EXPECT_EQ(States(), "0000");
}

TEST_F(NavegadorTest, ClicksMoveTheDataSet)
{
    // Buttons are found by object name, and the click takes the same route as a user's.
    auto click = [&](const char* name) { QTest::mouseClick(nav.findChild<QToolButton*>(QString::fromLatin1(name)), Qt::LeftButton); };
    click("Last");
    EXPECT_EQ(ds.RecNo(), 3);
    click("Prior");
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(States(), "1111");
    click("First");
    EXPECT_EQ(ds.RecNo(), 1);
    click("Next");
    EXPECT_EQ(ds.RecNo(), 2);
}

TEST_F(NavegadorTest, VisibleButtonsHidesTheOthers)
{
    // Replaces the set given in SetUp instead of adding to it, so first and last disappear.
    nav.SetVisibleButtons(nbPrior | nbNext);
    EXPECT_FALSE(nav.Button(nbFirst)->isVisible());
    EXPECT_TRUE(nav.Button(nbPrior)->isVisible());
    EXPECT_TRUE(nav.Button(nbNext)->isVisible());
    EXPECT_FALSE(nav.Button(nbLast)->isVisible());
}

} // namespace
