// Hostile text at every box of the screen and at the query-by-example values: quotes, comments,
// second statements, NUL and control characters, overlong texts, lone surrogates. None may change
// a statement's meaning or the database; each gives the correct result or a Spanish message.
#include "DNmRpans.h"
#include "FaultSupport.h"
#include "ScreenChecks.h"
#include "TestDatabases.h"
#include "UNmRpans.h"
#include <ZentixControls/NClientDataSet.h>
#include <ZentixControls/TZXDBQbe.h>
#include <vcl/SysUtils.h>
#include <QRegularExpression>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <algorithm>

namespace {

// Puts a fixed list of awkward texts into the date boxes, the prototype box and the conditions of
// the query button, then judges the messages, the statement and the rows. Expected rows come from
// queries with plain input or, for conditions, from a second implementation of the operators in
// Matches. The fixture Hostile takes a snapshot of the SQLite file before the load and compares it
// after the teardown. Errors is shared by the steps of a test, so it is cleared before each step
// that is judged on its own.
const QString kTipos = QStringLiteral(" AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))");
// Compared as a whole text, so the carriage return between its two lines is part of what the tests
// require.
const QString kRange = QStringLiteral(
    "Se encontró una inconsistencia en el rango de fecha:\rLa Fecha Inicial no puede ser mayor a la Fecha Final");

// A char pointer ends at its first NUL, so one literal could not carry the text. The halves are
// joined around the NUL: "01/01" and "/2024" give 11 characters with the NUL at index 5.
QString WithNul(const char* left, const char* right)
{
    return QString::fromUtf8(left) + QChar(0) + QString::fromUtf8(right);
}

// The tests work out what to expect from each text, so an addition must suit all of them: no entry
// may be a valid integer, amount or date as a whole, since the prototype and criteria tests
// require those to be refused. Beginning with a date is fine.
QStringList HostileTexts()
{
    return {
        QStringLiteral("'"), QStringLiteral("''"), QStringLiteral("\""), QStringLiteral("1' OR '1'='1"),
        QStringLiteral("1; DELETE FROM NM_ACUMU"), QStringLiteral("x'); DELETE FROM NM_ACUMU; --"),
        QStringLiteral("-- comentario"), QStringLiteral("/* comentario */ 1"), QStringLiteral("*/ OR 1=1 /*"),
        QStringLiteral("01/01/2024'; DROP TABLE NM_ACUMU; --"), QStringLiteral("01/01/2024 --"),
        QStringLiteral("01/01/2024/*"), QStringLiteral("1 UNION SELECT * FROM NM_ACUMU"),
        QStringLiteral("%"), QStringLiteral("_"), QStringLiteral("\\"), QStringLiteral("%' OR '%'='"),
        WithNul("01/01", "/2024"), WithNul("O'", "Brien"), WithNul("", "1; DELETE FROM NM_ACUMU"),
        QStringLiteral("\x01\x02\x1b[2J\r\n\t\x7f"), QStringLiteral("1\r\n; DELETE FROM NM_ACUMU"),
        QString(100000, QLatin1Char('9')), QString(100000, QLatin1Char('\'')),
        QString(QChar(0xD800)) + QStringLiteral("abc"), QStringLiteral("O'") + QChar(0xDC00),
        QStringLiteral("01/01/2024") + QChar(0xD800),
    };
}

// Makes a text printable for failure messages: at most 40 characters, with controls below 32 and
// surrogates shown as question marks. The 100000 nines become 40 nines followed by "... (100000)".
std::string Shown(const QString& text)
{
    QString shown = text.left(40);
    for (QChar& c : shown)
        if (c.unicode() < 32 || c.isSurrogate())
            c = QLatin1Char('?');
    return shown.toStdString() + (text.size() > 40 ? "... (" + std::to_string(text.size()) + ")" : "");
}

// Each character as a key press carrying it, control characters and lone surrogates included.
void TypeText(QWidget* box, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack and the box has handled one character before the next is sent.
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

class Hostile : public ReportFixture {
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        // Taken before LoadSqlite, so a change made by merely opening the database counts too.
        FBefore = faults::Snapshot(testdb::SqliteFixturePath());
        LoadSqlite();
    }
    void TearDown() override
    {
        // The base teardown runs first, so that anything written while closing is still seen by
        // the comparison.
        ReportFixture::TearDown();
        EXPECT_EQ(faults::Snapshot(testdb::SqliteFixturePath()), FBefore) << "the database changed";
    }

    // Runs the query button on whatever the boxes hold now.
    void Query(std::vector<TCondicionQbe> conditions = {})
    {
        // The handler stays on the control after Query returns, so it captures the conditions by
        // value; a reference would dangle at a later click.
        Form()->ZXDBQbe1->OnPedirCondiciones = [conditions](std::vector<TCondicionQbe>& out) {
            out = conditions;
            return true;
        };
        Form()->ZXDBQbe1->click();
    }

    // The error list holds at most one message, and it is one of these.
    void ExpectAtMostOneOf(const QStringList& allowed, const QString& input)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_LE(Errors.size(), 1) << Shown(input);
        if (!Errors.isEmpty()) {
            EXPECT_TRUE(allowed.contains(Errors[0])) << Shown(input) << " gave: " << Shown(Errors[0]);
        }
    }

    // The state before the load, set in SetUp and compared in TearDown.
    faults::TDbState FBefore;
};

TEST_F(Hostile, DateBoxesTypedOrPastedGiveTheDateTheyHoldOrAMessage)
{
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    const std::vector<double> january = DetailValues();
    // With an empty January the later comparisons of rows could pass without proving anything.
    ASSERT_EQ(january.size(), 10u);
    TEdit* initial = Form()->EdtFecInic;
    TEdit* final_ = Form()->EdtFecFina;
    // Typed text goes through the box's key handling one character at a time, starting from an
    // empty box; pasted text is set in one step.
    for (const bool typed : {true, false}) {
        for (const QString& text : HostileTexts()) {
            SCOPED_TRACE((typed ? "typed " : "pasted ") + Shown(text));
            Errors.clear();
            final_->SetText(QStringLiteral("31/01/2024"));
            initial->setFocus();
            initial->SetText(typed ? QString() : text);
            if (typed)
                TypeText(initial, text);
            // What to expect follows from the text the box kept, not from the text sent. If it
            // keeps the first ten characters of "01/01/2024 --", it holds a valid date and the
            // query must run.
            const QString held = initial->Text();
            EXPECT_LE(held.size(), 10);
            if (typed) {
                EXPECT_TRUE(Errors.isEmpty()) << "a refused key shows nothing";
                // Only typed text is held to digits and slashes; a pasted one is checked for its
                // length here and for its content when the box is left.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9/]*$")).match(held).hasMatch()) << Shown(held);
            }
            final_->setFocus(); // leaving the box checks it
            ExpectAtMostOneOf({QStringLiteral("Formato de fecha no válido. Escriba la fecha como dd/mm/aaaa, por ejemplo 31/01/2024."), kRange}, text);

            // Leaving the box may already have given a message. Clearing it lets the query's own
            // message be counted separately.
            Errors.clear();
            Query();
            TDateTime date = 0;
            const bool isDate = TryStrToDate(held, date);
            // A date after 31/01/2024 parses but belongs to the other branch, where the range
            // message is expected.
            if (isDate && date <= StrToDate(QStringLiteral("31/01/2024"))) {
                ASSERT_TRUE(Errors.isEmpty()) << Shown(Errors.value(0));
                // Read before the next RunQuery, which replaces the rows in the same dataset.
                const std::vector<double> got = DetailValues();
                RunQuery(DateToStr(date), QStringLiteral("31/01/2024"));
                EXPECT_EQ(got, DetailValues()) << "the same rows as the date typed plainly";
            } else {
                ASSERT_EQ(Errors.size(), 1);
                EXPECT_TRUE(Errors[0] == "Inconsistencia en el formato de las fechas..." || Errors[0] == kRange
                            || Errors[0] == "No ingresado el rango de fechas...") << Shown(Errors[0]);
                // A refused query must leave the dataset closed, or the rows of the previous round
                // would pass for its result.
                EXPECT_FALSE(Module()->QryNmRpans->Active());
            }
            // Checked after success and refusal alike: the statement is the same whatever the box
            // held, so the dates can't have entered it as text.
            EXPECT_TRUE(Module()->QryNmRpans->CommandText == TDtmNmRpans::SentenciaDetalle() + "\r\n" + kTipos);
        }
    }
}

TEST_F(Hostile, PastedPrototypeCodesChooseNothingOrSayTheCodeIsNoInteger)
{
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    const std::vector<double> january = DetailValues();
    TEdit* code = Form()->EdtCodProt;
    for (const QString& text : HostileTexts()) {
        SCOPED_TRACE(Shown(text));
        Errors.clear();
        // The box needs the focus first; otherwise moving it to the date box would not count as
        // leaving this one.
        code->setFocus();
        code->SetText(text);
        Form()->EdtFecInic->setFocus(); // leaving the box looks the prototype up
        ASSERT_LE(Errors.size(), 1);
        if (!Errors.isEmpty()) {
            EXPECT_TRUE(Errors[0].contains("no es un valor entero válido")) << Shown(Errors[0]);
            EXPECT_LE(Errors[0].size(), 200) << "the message stays readable";
        }
        EXPECT_EQ(Form()->EdtNomProt->Text(), "");
        Errors.clear();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
        ASSERT_TRUE(Errors.isEmpty()) << Shown(Errors.value(0));
        // A refused code must not linger as a filter: the parameter stays 0 and the full January
        // rows come back.
        EXPECT_EQ(DetailValues(), january) << "no prototype chosen: nothing left out";
        EXPECT_EQ(Module()->QryNmRpans->Params.ParamByName("PSM_COD_PROT").AsInteger(), 0);
    }
    code->SetText(QString());
}

// What the criteria mean for a text: bytes of UTF-8 for the operators; for begins and contains,
// a literal prefix or substring of the full Unicode upper cases.
bool Matches(const QString& field, const QString& op, const QString& value)
{
    // Comparing bytes gives a different order from comparing UTF-16 units. U+1F600 starts with the
    // unit D83D and sorts before U+FF21 there, but its UTF-8 bytes F0 9F 98 80 sort after EF BC
    // A1.
    const QByteArray f = field.toUtf8();
    const QByteArray v = value.toUtf8();
    if (op == "=") return f == v;
    if (op == "<>") return f != v;
    if (op == "<") return f < v;
    if (op == "<=") return f <= v;
    if (op == ">") return f > v;
    if (op == ">=") return f >= v;
    // Percent and underscore are ordinary characters here, so "%" matches only a field that really
    // contains a percent sign.
    const QByteArray uf = field.toUpper().toUtf8();
    const QByteArray uv = value.toUpper().toUtf8();
    // Every operator not handled above and other than "begins" is taken as contains, so a new one
    // in OperadoresQbe needs its own branch.
    return op == "begins" ? uf.startsWith(uv) : uf.contains(uv);
}

TEST_F(Hostile, CriteriaValuesAreParametersForEveryOperator)
{
    // The January rows with the text of the fields the criteria compare.
    RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"));
    // The null flags are kept apart from the texts because a null and an empty name must be told
    // apart when the expected rows are chosen.
    struct Row { double value; QString ape, nom; bool apeNull, nomNull; };
    std::vector<Row> rows;
    NClientDataSet* q = Module()->QryNmRpans;
    // The rows are copied now, since each criteria query below reuses this dataset.
    for (q->First(); !q->Eof(); q->Next())
        rows.push_back({q->FieldByName("VAL_ACUM")->AsFloat(), q->FieldByName("APE_EMPL")->AsString(),
                        q->FieldByName("NOM_EMPL")->AsString(), q->FieldByName("APE_EMPL")->IsNull(),
                        q->FieldByName("NOM_EMPL")->IsNull()});
    ASSERT_EQ(rows.size(), 10u);

    // Anchored at both ends: one column with an alias from A to F, a listed operator or the LIKE
    // form, the parameter :QBE_1, and the fixed type filter. A value such as 1' OR '1'='1 written
    // into the statement would break the match.
    const QRegularExpression shape(QStringLiteral(
        "^\\r\\n AND \\(([A-F]\\.[A-Z_]+ (=|<>|<|<=|>|>=)|ZX_UPPER\\([A-F]\\.[A-Z_]+\\) LIKE) :QBE_1( ESCAPE '\\\\')?\\) AND \\(A\\.TIP_NOMI IN \\('N','V','D','A','C','X','E','P'\\)\\)$"));
    const char* const fields[] = {"APE_EMPL", "NOM_EMPL", "COD_CONC", "VAL_ACUM", "FEC_FINA"};
    for (const QString& value : HostileTexts()) {
        for (const char* field : fields) {
            for (const QString& op : OperadoresQbe()) {
                SCOPED_TRACE(std::string(field) + " " + op.toStdString() + " " + Shown(value));
                Errors.clear();
                RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {{field, op, value}});
                // Tested first because this refusal holds for every field and operator. A text of
                // exactly 1000 characters would still be searched.
                if (value.contains(QChar(0)) || value.size() > 1000) {
                    // Neither could be searched as typed: a NUL ends the text for the engines.
                    ASSERT_EQ(Errors.size(), 1);
                    EXPECT_TRUE(Errors[0].contains(value.contains(QChar(0)) ? "contiene un carácter nulo" : "es demasiado largo"))
                        << Shown(Errors[0]);
                    EXPECT_FALSE(q->Active());
                    continue;
                }
                // Of the five fields only the two ending in _EMPL are searched as text. The others
                // must refuse each value, either for its content or because begins and contains
                // need a text field.
                const bool text = QByteArray(field).endsWith("_EMPL");
                if (!text) {
                    ASSERT_EQ(Errors.size(), 1);
                    EXPECT_TRUE(Errors[0].contains("no es válido para el campo") || Errors[0].contains("solo se aplica a campos de texto"))
                        << Shown(Errors[0]);
                    EXPECT_LE(Errors[0].size(), 200);
                    EXPECT_FALSE(q->Active());
                    continue;
                }
                ASSERT_TRUE(Errors.isEmpty()) << Shown(Errors.value(0));
                // Drops the fixed statement, leaving only what the criteria and the type filter
                // appended.
                const QString added = q->CommandText.mid(TDtmNmRpans::SentenciaDetalle().size());
                EXPECT_TRUE(shape.match(added).hasMatch()) << "the statement is only columns and parameters: " << Shown(added);
                std::vector<double> expected;
                for (const Row& r : rows) {
                    const bool isApe = QByteArray(field) == "APE_EMPL";
                    // A comparison with null is not true in SQL, so a row with a null name is left
                    // out for every operator, "<>" included.
                    if (!(isApe ? r.apeNull : r.nomNull) && Matches(isApe ? r.ape : r.nom, op, value))
                        expected.push_back(r.value);
                }
                // Vector equality depends on order, so the expected values are put in ascending
                // order first.
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(DetailValues(), expected);
            }
        }
    }
}

TEST_F(Hostile, FieldNamesAndOperatorsOutsideTheListAreRefused)
{
    struct Case { TCondicionQbe condition; const char* message; };
    // Unlike values, the column and the operator stand in the statement itself, so they can't be
    // parameters and must be matched against known names. The 100000-character name is checked by
    // a fragment, as the message may not exceed 200 characters.
    const Case cases[] = {
        {{"APE_EMPL) OR (1=1", "=", "x"}, "El campo \"APE_EMPL) OR (1=1\" no existe en la consulta..."},
        {{"APE_EMPL; DELETE FROM NM_ACUMU", "=", "x"}, "El campo \"APE_EMPL; DELETE FROM NM_ACUMU\" no existe en la consulta..."},
        {{"APE_EMPL", "= 'x' OR 1 =", "1"}, "no válido"},
        {{"APE_EMPL", "=; DELETE FROM NM_ACUMU; --", "1"}, "no válido"},
        {{"APE_EMPL", "/*", "1"}, "no válido"},
        {{QString(100000, QLatin1Char('A')), "=", "1"}, "no existe en la consulta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Shown(c.condition.Campo + " " + c.condition.Operador));
        Errors.clear();
        RunQuery(QStringLiteral("01/01/2024"), QStringLiteral("31/01/2024"), {c.condition});
        ASSERT_EQ(Errors.size(), 1);
        EXPECT_TRUE(Errors[0].contains(QString::fromUtf8(c.message))) << Shown(Errors[0]);
        EXPECT_LE(Errors[0].size(), 200);
        EXPECT_FALSE(Module()->QryNmRpans->Active());
    }
}

} // namespace
