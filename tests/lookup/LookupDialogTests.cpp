// The lookup dialog through a lookup button of its own, over LK_FILAS.
#include "DLLUFORM.h"
#include "LookupFixture.h"
#include "UCrearProceso.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/NDCOMConnection.h>
#include <ZentixControls/TZNavegador.h>
#include <ZentixControls/TZPField.h>
#include <ZentixControls/TZXDBQbe.h>
#include <ZentixControls/TZentixDBgrid.h>
#include <ZentixControls/TZxCmbCodigo.h>
#include <vcl/Application.h>
#include <vcl/Clock.h>
#include <vcl/DateTime.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

using namespace lookuptest;

// Runs the modal lookup dialog end to end against the four LK_FILAS rows. A test sets up a lookup
// button, starts the lookup with it and works the dialog from a callback that runs while the
// dialog is showing. The callback has to end the dialog, and what is gone once it closes is copied
// to locals first. The outcome is then read from the button's Valores and from the lists of
// openings, messages and errors that the base fixture fills. Dialog, button and connection are
// made anew for each test.
const QString kTitulosError = QStringLiteral("[Error en TITULOS][Falta definicion de titulos]");
const QString kBase = QStringLiteral("SELECT NUM_FILA, NOM_FILA, VAL_FILA, COD_TEXT FROM LK_FILAS");

class Lookup : public CapturingTest {
protected:
    // The base goes first, so that the format settings are saved and the message and error hooks
    // are in place before the dialog exists.
    void SetUp() override
    {
        CapturingTest::SetUp();
        Captura = new TCaptura(Application);
        // Wraps a handler of Captura's dataset, so it has to come after the dialog is created.
        WatchOpenings();
        Connection = std::make_unique<NDCOMConnection>(nullptr, QStringLiteral("CnxPrueba"));
        Connection->ServerName = QStringLiteral("ZNmRpans.ZNmRpansDmr");
        Connection->ConnectionSettings = Settings();
        Host = std::make_unique<QWidget>();
        Button = new TZPField(Host.get(), QStringLiteral("ZPFieldPrueba"));
        Button->Conexion = Connection.get();
        Button->Sentencia = {kBase};
        Button->Variables = {QStringLiteral("NUM_FILA"), QStringLiteral("NOM_FILA")};
        // Texts that match no row, so a test can tell values left alone from values written by the
        // lookup.
        Button->Valores = {QStringLiteral("antes 1"), QStringLiteral("antes 2")};
        Button->Titulo = QStringLiteral("Filas de prueba");
    }

    // The dialog goes first and the button's host before the connection the button points to. The
    // base comes last, so its hooks still collect whatever is reported while these are destroyed.
    void TearDown() override
    {
        delete Captura;
        Captura = nullptr;
        Host.reset();
        Connection.reset();
        CapturingTest::TearDown();
    }

    // Blocks until the dialog closes and gives back CapturarCampo's result: true when a row was
    // taken, false when the lookup was cancelled.
    bool Run(const std::function<void(TCaptura*)>& whileOpen)
    {
        return RunWhileOpen([this] { return CapturarCampo(Button); }, whileOpen);
    }

    // Reads the dataset's current row, not the grid's selection, so it holds only while the
    // dataset is open.
    static QString Current(TCaptura* d, const char* field)
    {
        return d->CdsTmp->FieldByName(QString::fromLatin1(field))->AsString();
    }

    // The captions the combo shows. The field names behind them are in Codigos and can differ when
    // titles are set.
    static QStringList Items(TCaptura* d)
    {
        return d->CmbCampos->Items().Lines();
    }

    std::unique_ptr<NDCOMConnection> Connection;
    std::unique_ptr<QWidget> Host;
    // Created with Host as its parent, so it is not deleted here and is not to be used once Host
    // is reset.
    TZPField* Button = nullptr;
};

// The dialog first opens the statement with a condition that is never true, then opens it
// unchanged. A statement with a where gets AND 1=0, one without gets WHERE 1=0. In the first case
// NUM_FILA < 3 leaves rows 1 and 2, hence 2; the second lists all 4.
TEST_F(Lookup, WhereInAnyLineAndCaseOpensEmptyWithAndOtherwiseWithWhere)
{
    struct Case {
        TStringList statement;
        int tag;
        QString emptyOpening;
        int rows;
    };
    const Case cases[] = {
        {{QStringLiteral("SELECT NUM_FILA, NOM_FILA"), QStringLiteral("FROM LK_FILAS"), QStringLiteral("where NUM_FILA < 3")},
         1, QStringLiteral(" AND 1=0"), 2},
        {{QStringLiteral("SELECT NUM_FILA, NOM_FILA"), QStringLiteral("FROM LK_FILAS")}, 0, QStringLiteral(" WHERE 1=0"), 4},
    };
    for (const Case& c : cases) {
        Openings.clear();
        Button->Sentencia = c.statement;
        // No record count can be -1, so a callback that never ran fails the comparison below.
        int listed = -1;
        Run([&](TCaptura* d) {
            // Counted while the dialog is open, because the dataset is closed by the time Run
            // returns.
            listed = d->CdsTmp->RecordCount();
            d->BitBtn2->Click();
        });
        const QString sent = c.statement.Text();
        EXPECT_EQ(Captura->ZXDBQbe1->Tag, c.tag) << sent.toStdString();
        EXPECT_EQ(Captura->ZXDBQbe1->SentenciaBase(), sent) << "each line ends in CR LF";
        EXPECT_EQ(Openings, (QStringList{sent + c.emptyOpening, sent})) << "empty opening, then the whole list";
        EXPECT_EQ(listed, c.rows);
        EXPECT_EQ(Captura->CdsTmp->ProviderName, "DtsPTemporal");
        EXPECT_FALSE(Captura->CdsTmp->Active()) << "closed after the lookup";
    }
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// Spaces alone count as blank. The repair is written to the global FormatSettings, so it outlives
// the dialog and reaches code such as DateToStr; the base TearDown puts the saved settings back
// for the next test.
TEST_F(Lookup, BlankShortDateFormatIsRepairedForGoodAndASetOneIsHandedOn)
{
    FormatSettings.ShortDateFormat = QStringLiteral("   ");
    Run([](TCaptura* d) { d->BitBtn2->Click(); });
    EXPECT_EQ(FormatSettings.ShortDateFormat, "dd/MM/yyyy");
    EXPECT_EQ(Captura->ZXDBQbe1->FormatoFecha, "dd/MM/yyyy");
    EXPECT_TRUE(Captura->ZXDBQbe1->FechaComoParametro);
    EXPECT_EQ(DateToStr(EncodeDate(2024, 3, 9)), "09/03/2024") << "the whole process reads the repaired format";

    FormatSettings.ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    Run([](TCaptura* d) { d->BitBtn2->Click(); });
    EXPECT_EQ(FormatSettings.ShortDateFormat, "yyyy-MM-dd") << "a format that is set is left alone";
    EXPECT_EQ(Captura->ZXDBQbe1->FormatoFecha, "yyyy-MM-dd");
}

// The tag meant here is the button's own, not the one on ZXDBQbe1 that tells whether the statement
// has a where.
TEST_F(Lookup, TagZeroListsAtOnceAndAnyOtherTagAsksForCriteriaFirst)
{
    int asked = 0;
    int rowsWhenAsked = -1;
    // Stands in for the user filling in the criteria. Returning true goes on with them, false
    // cancels. The row count is taken here to show that only the empty opening has happened so
    // far.
    Captura->ZXDBQbe1->OnPedirCondiciones = [&](std::vector<TCondicionQbe>& conditions) {
        ++asked;
        rowsWhenAsked = Captura->CdsTmp->RecordCount();
        // Begins with ab fits abono and Abeto. Cabal only contains it and must stay out.
        conditions = {{QStringLiteral("NOM_FILA"), QStringLiteral("begins"), QStringLiteral("ab")}};
        return true;
    };
    QStringList listed;
    auto list = [&](TCaptura* d) {
        // Both runs share this callback, so the names from the first must not stay in the list.
        listed.clear();
        for (d->CdsTmp->First(); !d->CdsTmp->Eof(); d->CdsTmp->Next())
            listed << Current(d, "NOM_FILA");
        d->BitBtn2->Click();
    };

    Button->Tag = 0;
    Run(list);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(listed, (QStringList{"Cabal", "abono", "Abeto", "Zeta"}));

    Button->Tag = 1;
    Run(list);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rowsWhenAsked, 0) << "the criteria come before any row is listed";
    EXPECT_EQ(listed, (QStringList{"abono", "Abeto"})) << "only the rows that meet them, in any case";

    // The button's Tag is still 1 from the run before, so the criteria are asked for again and
    // this time refused.
    Captura->ZXDBQbe1->OnPedirCondiciones = [](std::vector<TCondicionQbe>&) { return false; };
    int rows = -1;
    Run([&](TCaptura* d) {
        rows = d->CdsTmp->RecordCount();
        EXPECT_FALSE(d->BitBtnAceptar->isEnabled());
        d->BitBtn2->Click();
    });
    EXPECT_EQ(rows, 0) << "cancelled criteria leave the empty opening";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// Calls CapturarCampo directly, not through Run, because no dialog is expected to reach its loop
// and so there is nothing for a callback to do. The flag tells an ordinary return from an
// exception, and the old values must survive the failure.
TEST_F(Lookup, AStatementThatFailsWhileListingEndsTheLookupAndReachesTheCaller)
{
    // The empty opening has no row to fail on; listing the rows does (a name is no JSON).
    Button->Sentencia = {QStringLiteral("SELECT NUM_FILA, json(NOM_FILA) AS J FROM LK_FILAS")};
    // The statement offers its second column as J, so only NUM_FILA can be asked for by its own
    // name.
    Button->Variables = {QStringLiteral("NUM_FILA")};
    Button->Tag = 0;
    QString error;
    bool returned = false;
    try {
        CapturarCampo(Button);
        returned = true;
    } catch (const Exception& e) {
        error = e.Message();
    }
    EXPECT_FALSE(returned);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(Captura->isVisible()) << "the dialog does not stay open without rows";
    EXPECT_EQ(Button->Valores.Lines(), (QStringList{"antes 1", "antes 2"}));
}

// Grid and combo treat a wrong number of titles differently. With three titles for two fields the
// grid falls back to the field names, while the combo still takes the first two titles. The
// message comes twice, once for the empty opening and once for the full one.
TEST_F(Lookup, TitlesNameTheColumnsOnlyWhenThereIsOnePerField)
{
    struct Case {
        TStringList titles;
        QStringList headers;
        QStringList items;
        int messages;
    };
    const Case cases[] = {
        {{}, {"NUM_FILA", "NOM_FILA"}, {"NUM_FILA", "NOM_FILA"}, 0},
        {{"Número", "Nombre"}, {"Número", "Nombre"}, {"Número", "Nombre"}, 0},
        {{"Número", "Nombre", "Sobra"}, {"NUM_FILA", "NOM_FILA"}, {"Número", "Nombre"}, 2},
    };
    Button->Sentencia = {QStringLiteral("SELECT NUM_FILA, NOM_FILA FROM LK_FILAS")};
    for (const Case& c : cases) {
        Messages.clear();
        Button->Titulos = c.titles;
        QStringList headers, items, codes;
        Run([&](TCaptura* d) {
            headers = Headers(d->DBGrid1);
            items = Items(d);
            // The codes stay the field names whatever the captions say; the searches go by them.
            codes = d->CmbCampos->Codigos.Lines();
            EXPECT_EQ(d->CmbCampos->ItemIndex(), 0);
            d->BitBtn2->Click();
        });
        const std::string title = c.titles.Lines().join(',').toStdString();
        EXPECT_EQ(headers, c.headers) << title;
        EXPECT_EQ(items, c.items) << title;
        EXPECT_EQ(codes, (QStringList{"NUM_FILA", "NOM_FILA"})) << title;
        // This constructor repeats the text the given number of times, so 0 expects an empty list.
        EXPECT_EQ(Messages, QStringList(c.messages, kTitulosError)) << "one at each opening: " << title;
    }
}

// NUM_FILA runs from 1 to 4, so the condition > 100 leaves nothing to list. Every way of accepting
// is tried in turn, and the dialog must still be open after each of them.
TEST_F(Lookup, WithNoRowsNothingCanBeTakenAndCancelKeepsTheValues)
{
    Button->Sentencia = {kBase, QStringLiteral(" WHERE NUM_FILA > 100")};
    const bool taken = Run([](TCaptura* d) {
        EXPECT_FALSE(d->BitBtnAceptar->isEnabled());
        QTest::keyClick(d, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible()) << "Enter does nothing";
        QTest::mouseClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        QTest::mouseDClick(d->DBGrid1->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
        // Called directly as well, so the handler is tried on an empty dataset even if the mouse
        // events above find no row to act on.
        d->DBGrid1DblClick(d->DBGrid1);
        EXPECT_TRUE(d->isVisible()) << "a double click does nothing";
        d->BitBtn2->Click();
    });
    EXPECT_FALSE(taken);
    EXPECT_EQ(Button->Valores.Lines(), (QStringList{"antes 1", "antes 2"}));
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

TEST_F(Lookup, CancelAfterMovingTakesNothing)
{
    // Two steps on from row 1 give record 3, which proves that the cursor had moved before Escape.
    // It is read inside the callback, before the dataset closes.
    int recNo = 0;
    const bool taken = Run([&](TCaptura* d) {
        EXPECT_TRUE(d->BitBtnAceptar->isEnabled());
        d->ZNavegador1->BtnClick(nbNext);
        d->ZNavegador1->BtnClick(nbNext);
        recNo = d->CdsTmp->RecNo();
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(recNo, 3);
    EXPECT_FALSE(taken);
    EXPECT_EQ(Button->Valores.Lines(), (QStringList{"antes 1", "antes 2"}));
}

// Enter on the last row takes 4 and Zeta. The double click then takes grid row 1, counted from 0,
// which is abono, and replaces those values.
TEST_F(Lookup, AcceptAndDoubleClickTakeTheCurrentRow)
{
    const bool accepted = Run([](TCaptura* d) {
        d->ZNavegador1->BtnClick(nbLast);
        QTest::keyClick(d, Qt::Key_Return);
    });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(Button->Valores.Lines(), (QStringList{"4", "Zeta"}));

    const bool doubleClicked = Run([](TCaptura* d) { DoubleClickRow(d->DBGrid1, 1); });
    EXPECT_TRUE(doubleClicked) << "taken although the dialog ends with Cancel";
    // A row taken by double click leaves the modal result at mrCancel, so whether something was
    // taken has to be read from the return value and not from ModalResult.
    EXPECT_EQ(Captura->ModalResult(), mrCancel);
    EXPECT_EQ(Button->Valores.Lines(), (QStringList{"2", "abono"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// Variables are handled in order, and the first bad line ends the work. In the last case COD_TEXT
// gives 105, NO_EXISTE raises an error and NUM_FILA is not reached, so Valores holds 105 alone. A
// blank first line stops before anything is gathered, and the old values stay.
TEST_F(Lookup, VariablesAreReadTrimmedInUpperCaseAndBadLinesStopTheGathering)
{
    struct Case {
        TStringList variables;
        QStringList values;
        QString message;
        QString error;
    };
    const Case cases[] = {
        {{"  num_fila ", "Nom_Fila"}, {"3", "Abeto"}, {}, {}},
        {{"NUM_FILA", "   ", "NOM_FILA"}, {"3"}, "[Error en VARIABLES][Linea (2) vacia ]", {}},
        {{"", "NOM_FILA"}, {"antes 1", "antes 2"}, "[Error en VARIABLES][Linea (1) vacia ]", {}},
        {{"COD_TEXT", "NO_EXISTE", "NUM_FILA"}, {"105"}, {}, "NO_EXISTE"},
    };
    for (const Case& c : cases) {
        Messages.clear();
        Errors.clear();
        Button->Variables = c.variables;
        // The case before may have written its own values, and the blank first line case relies on
        // finding these.
        Button->Valores = {QStringLiteral("antes 1"), QStringLiteral("antes 2")};
        const bool taken = Run([](TCaptura* d) {
            // Two steps lead to row 3, Abeto, whose COD_TEXT is 105.
            d->ZNavegador1->BtnClick(nbNext);
            d->ZNavegador1->BtnClick(nbNext);
            d->BitBtnAceptar->Click();
        });
        const std::string name = c.variables.Lines().join('|').toStdString();
        EXPECT_TRUE(taken) << "Accept's modal result still ends the show as taken: " << name;
        EXPECT_EQ(Button->Valores.Lines(), c.values) << name;
        EXPECT_EQ(Messages, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << name;
        if (c.error.isEmpty())
            EXPECT_TRUE(Errors.isEmpty()) << name;
        else
            EXPECT_TRUE(Errors.size() == 1 && Errors[0].contains(c.error)) << Errors.join('|').toStdString();
    }
}

// The search runs again on each key. With a the first match is abono, ab keeps it, abe moves on to
// Abeto, and abeq matches nothing and leaves the row where it is.
TEST_F(Lookup, IncrementalSearchFindsTheFirstRowBeginningWithTheTextInAnyCase)
{
    Run([](TCaptura* d) {
        d->CmbCampos->SetItemIndex(1); // NOM_FILA
        d->edtBusqueda->setFocus();
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("a"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "abono");
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("b"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "abono") << "from its start: Cabal holds ab too";
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("e"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto") << "without regard to case";
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("q"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto") << "no match: the row stays";
        // Grid rows count from 0, so index 2 is the third row, Abeto.
        EXPECT_EQ(d->DBGrid1->currentIndex().row(), 2) << "the grid follows";
        d->BitBtn2->Click();
    });
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// Typing x after 4 makes 4x, which is no number: the box goes back to 4, the value box is emptied
// and the row stays on Zeta. No message or error may appear.
TEST_F(Lookup, ALetterInANumericSearchPutsThePreviousTextBackSilently)
{
    Run([](TCaptura* d) {
        // A failed ASSERT leaves only this callback. The dialog is then still open, and
        // RunWhileOpen reports that and cancels it.
        ASSERT_EQ(d->CmbCampos->Codigo(), "NUM_FILA");
        d->edtValor->SetText(QStringLiteral("99"));
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("4"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "Zeta");
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("x"));
        EXPECT_EQ(d->edtBusqueda->Text(), "4");
        EXPECT_EQ(d->edtValor->Text(), "");
        EXPECT_EQ(Current(d, "NOM_FILA"), "Zeta");

        d->CmbCampos->SetItemIndex(2); // VAL_FILA, a float
        // Emptied so that the 9 typed next stands alone and does not follow the 4 left from the
        // numeric search before.
        d->edtBusqueda->SetText(QString());
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("9"));
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto");
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("k"));
        EXPECT_EQ(d->edtBusqueda->Text(), "9");
        d->BitBtn2->Click();
    });
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// In a number field 10 has to equal the value, so only Zeta fits. In a text field 10 also fits
// 105, and Abeto comes first.
TEST_F(Lookup, SearchByValueMatchesNumbersWholeAndTextsFromTheirStart)
{
    struct Case {
        int field;
        const char* value;
        const char* row;
    };
    const Case cases[] = {
        {2, "10", "Zeta"},  // VAL_FILA = 10
        {3, "10", "Abeto"}, // COD_TEXT '105' comes before '10'
        {0, "2", "abono"},
    };
    Run([&](TCaptura* d) {
        for (const Case& c : cases) {
            // Back to Cabal, which no case expects, so a search that does not move the row fails.
            d->CdsTmp->First();
            d->CmbCampos->SetItemIndex(c.field);
            d->edtBusqueda->SetText(QString());
            d->edtValor->SetText(QString::fromLatin1(c.value));
            d->SpeedButton1->click();
            EXPECT_EQ(Current(d, "NOM_FILA"), c.row) << c.field << " " << c.value;
            EXPECT_EQ(d->edtBusqueda->Text(), c.value);
        }
        d->CmbCampos->SetItemIndex(2);
        // The last case left abono current, so finding Abeto at the end shows that the search for
        // 9 really ran.
        d->edtBusqueda->SetText(QStringLiteral("9"));
        d->edtValor->SetText(QStringLiteral("diez"));
        d->SpeedButton1->click();
        EXPECT_EQ(d->edtBusqueda->Text(), "9") << "a value that does not convert gives the search text back";
        EXPECT_EQ(d->edtValor->Text(), "");
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto");
        d->BitBtn2->Click();
    });
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// The Query button's criteria dialog, filled in VAL_FILA's row and accepted while it runs; a dialog
// its value leaves open is cancelled. Whether it stayed open comes back.
bool AskCriteria(TCaptura* d, const QString& op, const QString& value)
{
    bool stayed = false;
    bool found = false;
    QTimer::singleShot(0, d, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<TForm*>(window);
            if (!dialog || dialog->objectName() != QLatin1String("FrmCriteriosQbe") || !dialog->isVisible())
                continue;
            found = true;
            dialog->findChild<QComboBox*>(QStringLiteral("Operador_VAL_FILA"))->setCurrentIndex(OperadoresQbe().indexOf(op));
            dialog->findChild<QLineEdit*>(QStringLiteral("Valor_VAL_FILA"))->setText(value);
            dialog->findChild<TBitBtn*>(QStringLiteral("BitBtnAceptar"))->click();
            stayed = dialog->isVisible() && dialog->ModalResult() == mrNone;
            if (stayed)
                dialog->SetModalResult(mrCancel);
        }
    });
    d->ZXDBQbe1->click();
    EXPECT_TRUE(found) << "the criteria dialog showed";
    return stayed;
}

QStringList Listed(TCaptura* d)
{
    QStringList names;
    for (d->CdsTmp->First(); !d->CdsTmp->Eof(); d->CdsTmp->Next())
        names << d->CdsTmp->FieldByName(QStringLiteral("NOM_FILA"))->AsString();
    return names;
}

// The lookup's criteria go through the criteria builder and take numbers as the screen writes
// them; its search by value keeps the one reading of typed text, as Locate does.
TEST_F(Lookup, TheCriteriaTakeTheScreensNumbersTheSearchByValueDoesNot)
{
    Run([&](TCaptura* d) {
        d->CmbCampos->SetItemIndex(2); // VAL_FILA
        d->edtValor->SetText(QStringLiteral("9,0"));
        d->SpeedButton1->click();
        EXPECT_EQ(d->edtValor->Text(), "") << "a decimal comma does not read in the search";
        d->edtValor->SetText(QStringLiteral("9.0"));
        d->SpeedButton1->click();
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto");

        EXPECT_FALSE(AskCriteria(d, QStringLiteral(">="), QStringLiteral("9,5")));
        EXPECT_EQ(Listed(d), QStringList{"Zeta"});
        EXPECT_FALSE(AskCriteria(d, QStringLiteral("<"), QStringLiteral("1.000.000")));
        EXPECT_EQ(Listed(d), (QStringList{"Cabal", "abono", "Abeto", "Zeta"}));
        EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();

        EXPECT_TRUE(AskCriteria(d, QStringLiteral("="), QStringLiteral("1.000")));
        EXPECT_EQ(Errors, QStringList{"El valor \"1.000\" del campo \"VAL_FILA\" se puede leer de dos maneras: escriba "
                                      "\"1000\" o \"1.000,00\" si el punto separa los miles, o \"1,000\" si separa los "
                                      "decimales..."});
        EXPECT_EQ(Listed(d).size(), 4) << "a cancelled dialog leaves the list";
        d->BitBtn2->Click();
    });
    EXPECT_TRUE(Messages.isEmpty());
}

// Both boxes are filled first so that emptying them shows. Key down moves the combo from NOM_FILA
// to VAL_FILA, and the row found by abe must stay current.
TEST_F(Lookup, ChoosingAnotherFieldEmptiesBothBoxesAndKeepsTheRow)
{
    Run([](TCaptura* d) {
        d->CmbCampos->setFocus();
        d->CmbCampos->SetItemIndex(1);
        QTest::keyClicks(d->edtBusqueda, QStringLiteral("abe"));
        d->edtValor->SetText(QStringLiteral("x"));
        ASSERT_EQ(Current(d, "NOM_FILA"), "Abeto");
        QTest::keyClick(d->CmbCampos, Qt::Key_Down);
        EXPECT_EQ(d->CmbCampos->Codigo(), "VAL_FILA");
        EXPECT_EQ(d->edtBusqueda->Text(), "");
        EXPECT_EQ(d->edtValor->Text(), "");
        EXPECT_EQ(Current(d, "NOM_FILA"), "Abeto");
        d->BitBtn2->Click();
    });
}

// The clock is fixed before the dialog is shown, since the caption is made on showing; the base
// TearDown removes it again. The 0.75 is a part of a day, 18:00. Old text is put in both boxes
// beforehand to prove that showing clears them.
TEST_F(Lookup, ShowingSetsTheVersionFromTheClockAndEmptiesTheBoxes)
{
    SetClock([] { return EncodeDate(2009, 11, 30) + 0.75; });
    Captura->edtBusqueda->SetText(QStringLiteral("viejo"));
    Captura->edtValor->SetText(QStringLiteral("viejo"));
    Run([](TCaptura* d) {
        EXPECT_EQ(d->LblVersion->Caption(), "Versión 09.0 2009");
        EXPECT_FALSE(d->ZXDBQbe1->Flat());
        EXPECT_EQ(d->edtBusqueda->Text(), "");
        EXPECT_EQ(d->edtValor->Text(), "");
        EXPECT_EQ(d->Caption(), "Filas de prueba");
        d->BitBtn2->Click();
    });
}

TEST_F(Lookup, TabRunsFromTheButtonPanelThroughTheSearchBoxesToTheGrid)
{
    QStringList chain;
    Run([&](TCaptura* d) {
        d->BitBtnAceptar->setFocus(Qt::TabFocusReason);
        // The focus chain is a ring, so the walk needs its own end: the grid, or nine names
        // collected.
        for (QWidget* w = d->BitBtnAceptar; chain.size() < 9; w = w->nextInFocusChain()) {
            // The chain also holds widgets that Tab passes over, and unnamed ones. Only visible,
            // named widgets of this dialog that accept Tab are kept.
            if (w->focusPolicy() & Qt::TabFocus && w->isVisibleTo(d) && !w->objectName().isEmpty()
                && w->window() == d)
                if (chain.isEmpty() || chain.last() != w->objectName())
                    chain << w->objectName();
            if (w == d->DBGrid1)
                break;
        }
        d->BitBtn2->Click();
    });
    // Stops here if the chain is too short, because last() must not be called on an empty list.
    ASSERT_GE(chain.size(), 6);
    EXPECT_EQ(chain.mid(0, 3), (QStringList{"BitBtnAceptar", "BitBtn2", "BitBtn3"}));
    EXPECT_EQ(chain.mid(3, 3), (QStringList{"CmbCampos", "edtBusqueda", "edtValor"}));
    EXPECT_EQ(chain.last(), "DBGrid1");
}

} // namespace
