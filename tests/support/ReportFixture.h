#pragma once
// The loaded plug-in over a fixture database, with messages and errors captured instead of shown.
#include "ReportRun.h"
#include <vcl/AppServer.h>
#include <vcl/Application.h>
#include <vcl/DateTime.h>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

class TFrmNmRpans;
class TDtmNmRpans;
struct TCondicionQbe;

class ReportFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Loads the data module and forms as the load export does, over the given database.
    void Load(const TConnectionSettings& settings, TDateTime today);
    void LoadSqlite(TDateTime today = 0);

    // Runs the query button as a click, with these conditions instead of the dialog.
    void RunQuery(const QString& from, const QString& to, std::vector<TCondicionQbe> conditions = {});
    // The VAL_ACUM of every detail row, sorted.
    std::vector<double> DetailValues();

    TFrmNmRpans* Form();
    TDtmNmRpans* Module();

    QStringList Errors;     // messages of exceptions that reached the application's handler
    QStringList Messages;   // texts of message boxes
    QStringList Captions;   // their captions
    std::function<void(const QString&)> OnMessage; // runs while a message box is "open"
    int YesNoAnswer = IDNO;  // the answer to a question with Sí and No
    QString ExportDir;

private:
    QString FExportDirHolder;
};

TDateTime Day(int year, int month, int day);

// A run of the core for the host's company over these days, writing `outputFile`.
ReportRun::TRequest RunRequest(TDateTime from, TDateTime to, const QString& outputFile);
