#pragma once
// The lookup dialog over a SQLite copy of the payroll fixture with a small table of its own
// (LK_FILAS), messages and errors captured instead of shown.
#include <vcl/AppServer.h>
#include <vcl/SysUtils.h>
#include <QString>
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

class TCaptura;

// Readable texts in the failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
class TZentixDBgrid;

namespace lookuptest {

// The fixture database with LK_FILAS:
//   NUM_FILA NOM_FILA VAL_FILA COD_TEXT
//   1        Cabal    7        7
//   2        abono    3        20
//   3        Abeto    9        105
//   4        Zeta     10       10
// and one more prototype of company 1: 7 "Prima de servicios".
QString DatabasePath();
TConnectionSettings Settings();

// Double-clicks the first cell of a grid row, as the user does.
void DoubleClickRow(TZentixDBgrid* grid, int row);
// The grid's column headers.
QStringList Headers(TZentixDBgrid* grid);

// Captures message boxes and errors reaching the application's handler; records every opening of
// the lookup dataset (its command text) and restores the settings it touches.
class CapturingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Records the openings of Captura's dataset from now on, the dialog's own handler kept.
    void WatchOpenings();
    // Runs the lookup `start`; `whileOpen` runs once the dialog's loop runs and must end it. A
    // dialog left open is a failure (and is cancelled, so the test goes on).
    bool RunWhileOpen(const std::function<bool()>& start, const std::function<void(TCaptura*)>& whileOpen);

    QStringList Messages;
    QStringList Errors;
    QStringList Openings;

private:
    TFormatSettings FSavedFormat;
};

} // namespace lookuptest
