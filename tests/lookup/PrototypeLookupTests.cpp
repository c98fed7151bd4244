// The prototype row of the loaded parameter screen: the code box and the lookup button.
#include "DLLUFORM.h"
#include "DNmRpans.h"
#include "LookupFixture.h"
#include "UCrearProceso.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZNavegador.h>
#include <ZentixControls/TZPField.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxCmbCodigo.h>
#include <ZentixProcesos/Ugnproce.h>
#include "TestDatabases.h"
#include <vcl/Application.h>
#include <QTest>
#include <set>

namespace {

using namespace lookuptest;

// Each test gets its own form, data module and dialog, made by CrearProceso in SetUp and released
// in TearDown, so a test may leave the screen in whatever state it likes. The tests act through
// Pick and LeaveCode and then compare the boxes, DatasetCode and the count of prototype queries.
class Prototype : public CapturingTest {
protected:
    void SetUp() override
    {
        // GoogleTest runs TearDown even after a skip or a failed assertion in SetUp, so
        // LiberarProceso is also reached when CrearProceso never ran.
        CapturingTest::SetUp();
        const std::optional<TConnectionSettings> backend = Backend();
        if (!backend)
            GTEST_SKIP() << "no PostgreSQL test server";
        const TConnectionSettings settings = *backend;
        gStProtocolo = settings.Protocol;
        gStParSrv = settings.Server;
        gStAliasCnx = settings.Alias;
        gStParUsu = settings.User;
        gStParPas = settings.Password;
        // Tag carries the company number that the lookup puts into its WHERE clause; company 1
        // owns prototypes 5, 6 and 7.
        Application->Tag = 1;
        CrearProceso();
        ASSERT_TRUE(Captura && FrmNmRpans && DtmNmRpans);
        // This hooks Captura's dataset, so it has to follow CrearProceso and the null check above.
        WatchOpenings();
        NClientDataSet* prototipo = DtmNmRpans->QryNmTprot;
        auto own = prototipo->AfterOpen;
        // The handler already installed is copied first and called from the new one. Without that
        // the count would replace the screen's own reaction to an opened prototype.
        prototipo->AfterOpen = [this, own](TDataSet* d) {
            ++PrototypeQueries;
            if (own)
                own(d);
        };
        FrmNmRpans->show();
    }

    void TearDown() override
    {
        // The screen goes first, while the base class still holds its captures; the base then
        // restores the settings.
        LiberarProceso();
        Application->Tag = 0;
        CapturingTest::TearDown();
    }

    TFrmNmRpans* Form() { return FrmNmRpans; }
    // Tells SetUp which database to use; an empty result skips the test. A derived fixture
    // overrides this alone and keeps the rest of SetUp.
    virtual std::optional<TConnectionSettings> Backend() { return Settings(); }
    void PickedPrototypeLeavesItsConceptsOut();

    // Clicks the lookup button; `whileOpen` ends the dialog.
    void Pick(const std::function<void(TCaptura*)>& whileOpen)
    {
        // The click returns only once the dialog has closed, so whileOpen must end it by a button
        // or a key. The click yields no result, hence the fixed true.
        RunWhileOpen(
            [this] {
                Form()->ZPFieldCodProt->click();
                return true;
            },
            whileOpen);
    }

    void LeaveCode(const QString& text)
    {
        // The exit handler reads the box, so the text goes in first. Calling the handler directly
        // avoids depending on keyboard focus, which a test display may not give.
        Form()->EdtCodProt->SetText(text);
        Form()->EdtCodProtExit(Form()->EdtCodProt);
    }

    // The prototype dataset's code, or -1 when it holds no row.
    int DatasetCode()
    {
        NClientDataSet* q = DtmNmRpans->QryNmTprot;
        // An open dataset can still have no row, as after code 99, so both conditions are checked
        // before the field is read.
        return q->Active() && !q->IsEmpty() ? q->FieldByName(QStringLiteral("COD_PROT"))->AsInteger() : -1;
    }

    // Takes the listed row with that code through the incremental search and Accept.
    static void TakeCode(TCaptura* d, const char* code)
    {
        // Index 0 is the code column, so the keys typed next search by code and not by name.
        d->CmbCampos->SetItemIndex(0);
        QTest::keyClicks(d->edtBusqueda, QString::fromLatin1(code));
        // A failed assertion leaves only this function, before Accept. The dialog then stays open,
        // and RunWhileOpen reports and cancels it.
        ASSERT_EQ(d->CdsTmp->FieldByName(QStringLiteral("COD_PROT"))->AsString(), code);
        d->BitBtnAceptar->Click();
    }

    int PrototypeQueries = 0;
};

TEST_F(Prototype, CodeBoxRequeriesOnlyForAnotherCode)
{
    // The steps run on one form and build on each other: queries is the running total since SetUp,
    // not the number for that step. Blanks alone count as no code and query nothing, while 99 does
    // query and finds no row.
    struct Step {
        const char* code;
        const char* name;
        int queries;
        int datasetCode;
    };
    const Step steps[] = {
        {"   ", "", 0, -1},
        {"5", "Provisiones", 1, 5},
        {"5", "Provisiones", 1, 5},   // the dataset holds it already
        {"7", "Prima de servicios", 2, 7},
        {"99", "", 3, -1},            // no such prototype: no row, no message
        {"", "", 3, -1},
    };
    for (const Step& s : steps) {
        // A stale name is put in before each step, so the name box must be rewritten every time.
        // The repeated 5 has to bring back "Provisiones" although no query runs.
        Form()->EdtNomProt->SetText(QStringLiteral("viejo"));
        LeaveCode(QString::fromLatin1(s.code));
        EXPECT_EQ(Form()->EdtNomProt->Text(), QString::fromUtf8(s.name)) << "[" << s.code << "]";
        EXPECT_EQ(PrototypeQueries, s.queries) << "[" << s.code << "]";
        EXPECT_EQ(DatasetCode(), s.datasetCode) << "[" << s.code << "]";
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Prototype, TheListShowsTheCompanysPrototypesUnderItsTitles)
{
    // The screen was created for company 1, so finding 12 in the statement shows that it is built
    // at the click from the current Tag.
    Application->Tag = 12;
    QString caption;
    QStringList headers, items;
    int rows = -1;
    Pick([&](TCaptura* d) {
        caption = d->Caption();
        headers = Headers(d->DBGrid1);
        items = d->CmbCampos->Items().Lines();
        rows = d->CdsTmp->RecordCount();
        d->BitBtn2->Click();
    });
    const QString line = QStringLiteral(" SELECT COD_PROT, NOM_PROT  FROM NM_TPROT  WHERE (COD_EMPR = 12) ");
    EXPECT_EQ(Form()->ZPFieldCodProt->Sentencia.Lines(), QStringList{line});
    // The dialog opens its dataset twice. The condition 1=0 matches no row, so the first opening
    // yields only the columns; the second brings the rows.
    EXPECT_EQ(Openings, (QStringList{line + "\r\n AND 1=0", line + "\r\n"}));
    EXPECT_EQ(caption, " Lista de Prototipos ");
    EXPECT_EQ(headers, (QStringList{"Código", "Nombre"}));
    EXPECT_EQ(items, (QStringList{"Código", "Nombre"}));
    EXPECT_EQ(rows, 0) << "company 12 has no prototypes";

    Application->Tag = 1;
    QStringList codes;
    Pick([&](TCaptura* d) {
        for (d->CdsTmp->First(); !d->CdsTmp->Eof(); d->CdsTmp->Next())
            codes << d->CdsTmp->FieldByName(QStringLiteral("COD_PROT"))->AsString();
        d->BitBtn2->Click();
    });
    // Compared as a set, since the order of the rows is not part of this test.
    EXPECT_EQ(std::set<QString>(codes.begin(), codes.end()), (std::set<QString>{"5", "6", "7"}));
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('|').toStdString();
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Prototype, CancellingTheListChangesNothing)
{
    LeaveCode(QStringLiteral("5"));
    ASSERT_EQ(PrototypeQueries, 1);
    Pick([](TCaptura* d) {
        // Moving to the last row first shows that the row under the cursor is not taken when
        // Escape closes the dialog.
        d->ZNavegador1->BtnClick(nbLast);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(Form()->EdtCodProt->Text(), "5");
    EXPECT_EQ(Form()->EdtNomProt->Text(), "Provisiones");
    EXPECT_EQ(PrototypeQueries, 1);
    EXPECT_EQ(DatasetCode(), 5);
    // After a cancel Valores still holds the field names; an accepted row replaces them with its
    // values, such as "7" and "Prima de servicios".
    EXPECT_EQ(Form()->ZPFieldCodProt->Valores.Lines(), (QStringList{"COD_PROT", "NOM_PROT"}));
}

TEST_F(Prototype, ATakenRowFillsBothBoxesAndRequeriesUnlessTheDatasetHoldsIt)
{
    Pick([](TCaptura* d) { TakeCode(d, "7"); });
    EXPECT_EQ(Form()->EdtCodProt->Text(), "7");
    EXPECT_EQ(Form()->EdtNomProt->Text(), "Prima de servicios");
    EXPECT_EQ(Form()->ZPFieldCodProt->Valores.Lines(), (QStringList{"7", "Prima de servicios"}));
    EXPECT_EQ(PrototypeQueries, 1);
    EXPECT_EQ(DatasetCode(), 7);

    Pick([](TCaptura* d) { TakeCode(d, "7"); });
    EXPECT_EQ(PrototypeQueries, 1) << "the dataset holds 7 already";

    // A prototype without a name: the name box shows what the list gave, the empty text.
    Pick([](TCaptura* d) { TakeCode(d, "6"); });
    EXPECT_EQ(Form()->EdtCodProt->Text(), "6");
    EXPECT_EQ(Form()->EdtNomProt->Text(), "");
    EXPECT_EQ(PrototypeQueries, 2);
    EXPECT_EQ(DatasetCode(), 6);
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// The same screen over the PostgreSQL server of the test run.
class PrototypePostgreSQL : public Prototype {
protected:
    std::optional<TConnectionSettings> Backend() override { return testdb::PostgresSettings(); }
};

// The body is a member of the fixture so that the SQLite and the PostgreSQL test run the same
// steps.
TEST_F(Prototype, PickedPrototypeLeavesItsConceptsOutOfTheReport)
{
    PickedPrototypeLeavesItsConceptsOut();
}

TEST_F(PrototypePostgreSQL, PickedPrototypeLeavesItsConceptsOutOfTheReport)
{
    PickedPrototypeLeavesItsConceptsOut();
}

// A pick from the list after a query run closes the query when it names another prototype, so
// Accept cannot export rows of the one picked before; the same prototype again keeps it.
TEST_F(Prototype, APickOfAnotherPrototypeClosesTheOpenQuery)
{
    Pick([](TCaptura* d) { TakeCode(d, "5"); });
    Form()->EdtFecInic->SetText(QStringLiteral("01/01/2024"));
    Form()->EdtFecFina->SetText(QStringLiteral("31/01/2024"));
    // Answers the criteria prompt with no conditions and true, so the click runs the query without
    // waiting for a person.
    Form()->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
    Form()->ZXDBQbe1->click();
    NClientDataSet* q = DtmNmRpans->QryNmRpans;
    ASSERT_TRUE(q->Active()) << Errors.join('|').toStdString();

    Pick([](TCaptura* d) { TakeCode(d, "5"); });
    EXPECT_TRUE(q->Active()) << "the same prototype picked again";
    Pick([](TCaptura* d) { TakeCode(d, "6"); });
    EXPECT_FALSE(q->Active());
    Form()->BitBtnAcepta->Click();
    // Comparing the whole list also proves that none of the earlier steps raised an error.
    EXPECT_EQ(Errors, QStringList{"No ha seleccionado ningún registro para procesar..."});
}

// The prototype picked in the list leaves its concepts out of the report; once the code box is
// emptied they come back.
void Prototype::PickedPrototypeLeavesItsConceptsOut()
{
    // Runs the query for January 2024 and gathers the distinct concept codes; a concept with
    // several rows counts once.
    auto concepts = [this] {
        Form()->EdtFecInic->SetText(QStringLiteral("01/01/2024"));
        Form()->EdtFecFina->SetText(QStringLiteral("31/01/2024"));
        Form()->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return true; };
        Form()->ZXDBQbe1->click();
        std::set<int> found;
        NClientDataSet* q = DtmNmRpans->QryNmRpans;
        EXPECT_TRUE(q->Active()) << Errors.join('|').toStdString();
        // ASSERT_TRUE returns without a value and would not compile in a lambda that returns a
        // set, so the closed query is handled by hand.
        if (!q->Active())
            return found;
        for (q->First(); !q->Eof(); q->Next())
            found.insert(q->FieldByName(QStringLiteral("COD_CONC"))->AsInteger());
        return found;
    };
    const std::set<int> all = concepts();
    ASSERT_TRUE(all.count(4)) << "the fixture has concept 4 in January";

    Pick([](TCaptura* d) { TakeCode(d, "5"); });
    ASSERT_EQ(Form()->EdtNomProt->Text(), "Provisiones");
    // Expecting everything except 4, rather than just the absence of 4, also catches a filter that
    // drops too much.
    std::set<int> without = all;
    without.erase(4);
    EXPECT_EQ(concepts(), without);

    LeaveCode(QString());
    EXPECT_EQ(Form()->EdtNomProt->Text(), "");
    EXPECT_EQ(concepts(), all) << "an emptied code box is no prototype: prototype 0";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

} // namespace
