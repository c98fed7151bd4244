// The calendar button: the form's mouse-down handler sets the date, the popup starts there, a
// pick lands in Fecha before OnClick, and closing without a pick fires nothing.
#include "ZentixControls/TZxFecha.h"
#include <vcl/Clock.h>
#include <vcl/SysUtils.h>
#include <QApplication>
#include <QCalendarWidget>
#include <QFrame>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives a date button on a shown form with real mouse and key events, with today fixed at 10 June
// 2024. A press runs OnMouseDown, which copies boxText into Fecha, and then the calendar opens at
// that date. A pick writes Fecha and runs OnClick, which adds the date it sees to fechaAtClick. An
// empty list thus means that no pick was reported.
class FechaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The day a calendar without a usable date must open at.
        SetClock([] { return EncodeDate(2024, 6, 10); });
        form.resize(300, 100);
        SetBounds(&button, 90, 40, 22, 22);
        button.OnMouseDown = [this](QObject*, TMouseButton, TShiftState, int, int) { button.SetFecha(boxText); };
        button.OnClick = [this](QObject* sender) {
            EXPECT_EQ(sender, &button);
            fechaAtClick << button.Fecha();
        };
        form.show();
        // The events and the popup's position need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void TearDown() override { SetClock({}); }

    // The calendar's grid of days, where the keyboard and the mouse act.
    QTableView* Days() const
    {
        // Null while no calendar is open, so tests assert it before use. The grid is found as the
        // table view inside Qt's calendar widget.
        return button.Calendar() ? button.Calendar()->findChild<QTableView*>() : nullptr;
    }

    void PressButton() { QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 5)); }

    // Declared before the button, so it is destroyed after it; the other way round the form would
    // delete a child it does not own.
    QWidget form;
    TZxFecha button{&form, QStringLiteral("ZxFecInic")};
    // Stands for the text of a date box beside the button.
    QString boxText;
    QStringList fechaAtClick;
};

TEST_F(FechaTest, PressOpensTheCalendarAtTheDateTheHandlerSet)
{
    boxText = QStringLiteral("15/03/2024");
    PressButton();
    EXPECT_EQ(button.Fecha(), boxText);
    QFrame* popup = button.Popup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->objectName(), QStringLiteral("ZxFechaPopup"));
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(button.Calendar()->selectedDate(), QDate(2024, 3, 15));
    // Placed under the button.
    EXPECT_EQ(popup->geometry().topLeft(), button.mapToGlobal(QPoint(0, button.height())));
    EXPECT_TRUE(fechaAtClick.isEmpty());
}

// An empty text, a day that does not exist and a plain word all fall back to the clock's day.
TEST_F(FechaTest, NoDateStartsAtToday)
{
    for (const QString& text : {QString(), QStringLiteral("31/02/2024"), QStringLiteral("hoy")}) {
        boxText = text;
        PressButton();
        ASSERT_NE(button.Popup(), nullptr);
        EXPECT_EQ(button.Calendar()->selectedDate(), QDate(2024, 6, 10)) << text.toStdString();
        // Closes the calendar so that the next press opens one for the next text.
        QTest::keyClick(Days(), Qt::Key_Escape);
    }
}

// One step right from 31/12/2023 is 01/01/2024, so the pick also crosses month and year.
TEST_F(FechaTest, EnterPicksTheDayIntoFechaBeforeOnClick)
{
    boxText = QStringLiteral("31/12/2023");
    PressButton();
    ASSERT_NE(Days(), nullptr);
    QTest::keyClick(Days(), Qt::Key_Right); // browsing alone picks nothing
    EXPECT_TRUE(fechaAtClick.isEmpty());
    EXPECT_EQ(button.Fecha(), boxText);
    QTest::keyClick(Days(), Qt::Key_Return);
    EXPECT_EQ(fechaAtClick, QStringList{QStringLiteral("01/01/2024")});
    EXPECT_EQ(button.Popup(), nullptr);
}

TEST_F(FechaTest, ClickOnADayPicksIt)
{
    boxText = QStringLiteral("15/03/2024");
    button.Click(); // started by the program: no mouse-down, the date stays what it was
    ASSERT_NE(button.Popup(), nullptr);
    // Changing the date while the calendar is open does not move its selection.
    button.SetFecha(QStringLiteral("05/02/2024"));
    EXPECT_EQ(button.Calendar()->selectedDate(), QDate(2024, 6, 10));
    QTableView* days = Days();
    ASSERT_NE(days, nullptr);
    // The middle of the month's grid always belongs to the month shown: June 2024.
    const QModelIndex cell = days->model()->index(3, 3);
    // The day is read from the grid, so the test holds whichever weekday comes first.
    const int day = cell.data().toInt();
    ASSERT_GT(day, 0);
    const QPoint at = days->visualRect(cell).center();
    // visualRect gives viewport coordinates, so the click goes to the viewport.
    QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(fechaAtClick, QStringList{DateToStr(EncodeDate(2024, 6, day))});
    EXPECT_EQ(button.Fecha(), fechaAtClick.value(0));
}

TEST_F(FechaTest, EscapeClosesWithoutOnClick)
{
    boxText = QStringLiteral("15/03/2024");
    PressButton();
    ASSERT_NE(Days(), nullptr);
    // Moves the selection a week on, to 22/03/2024, which Escape must discard.
    QTest::keyClick(Days(), Qt::Key_Down);
    QTest::keyClick(Days(), Qt::Key_Escape);
    // Lets queued events run, so a late OnClick would still be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.Popup(), nullptr);
    EXPECT_TRUE(fechaAtClick.isEmpty());
    EXPECT_EQ(button.Fecha(), boxText);
}

// The format applies both ways: the text is read with it and the pick is written with it. From 28
// February 2024 one step right is the leap day.
TEST_F(FechaTest, FollowsTheShortDateFormat)
{
    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    FormatSettings.DateSeparator = QLatin1Char('-');
    boxText = QStringLiteral("2024-02-28");
    PressButton();
    ASSERT_NE(Days(), nullptr);
    EXPECT_EQ(button.Calendar()->selectedDate(), QDate(2024, 2, 28));
    QTest::keyClick(Days(), Qt::Key_Right);
    QTest::keyClick(Days(), Qt::Key_Return);
    FormatSettings = saved;
    EXPECT_EQ(fechaAtClick, QStringList{QStringLiteral("2024-02-29")});
}

} // namespace
