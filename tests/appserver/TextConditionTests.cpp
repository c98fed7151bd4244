// Query-by-example conditions as the builder writes them, run on both backends over one small
// table of awkward texts and numbers: each condition finds the same rows on SQLite and PostgreSQL,
// the ones worked out by hand below, and a number outside its column's range is refused alike.
// Numbers typed as the screen writes them, on the report's own fields: the value each condition
// binds, or its refusal.
#include "ReportFields.h"
#include "TestDatabases.h"
#include "TypedNumbers.h"
#include "appserver/ZNmRpansServer.h"
#include "vcl/AppServer.h"
#include "vcl/DBClient.h"
#include "vcl/Exceptions.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

// The same text loads both engines: '' is a quote and \ is itself in either.
const char* const TableSql = R"sql(
CREATE TABLE QBE_TEXTOS (ID SMALLINT NOT NULL PRIMARY KEY, TEXTO VARCHAR(40), CODIGO SMALLINT,
                         NUMERO INTEGER, GRANDE BIGINT, REAL_ DOUBLE PRECISION);
INSERT INTO QBE_TEXTOS VALUES
  (1, 'SALARIO BÁSICO', 32767, -2147483648, 9223372036854775807, 1e308),
  (2, 'salario básico', -32768, 2147483647, -9223372036854775807, -1.5),
  (3, 'Peña', 0, 0, 0, 0), (4, 'PEÑA', 0, 0, 0, 0),
  (5, 'Straße', 0, 0, 0, 0), (6, 'STRASSE', 0, 0, 0, 0),
  (7, 'İstanbul', 0, 0, 0, 0), (8, 'ıslak', 0, 0, 0, 0), (9, 'Isla', 0, 0, 0, 0),
  (10, 'Ángel', 0, 0, 0, 0), (11, 'ángel', 0, 0, 0, 0), (12, 'Éxito', 0, 0, 0, 0),
  (13, '100% fijo', 0, 0, 0, 0), (14, '100 fijo', 0, 0, 0, 0),
  (15, 'A_B', 0, 0, 0, 0), (16, 'AxB', 0, 0, 0, 0),
  (17, 'C:\ruta', 0, 0, 0, 0), (18, 'O''Brien', 0, 0, 0, 0), (19, 'Dice "hola"', 0, 0, 0, 0),
  (20, NULL, NULL, NULL, NULL, NULL);
)sql";

const QString Statement = QStringLiteral("SELECT ID, TEXTO, CODIGO, NUMERO, GRANDE, REAL_ FROM QBE_TEXTOS");

TClientDataSet& Fields()
{
    static TClientDataSet* dataset = [] {
        auto* d = new TClientDataSet(nullptr, QStringLiteral("textos"));
        d->AddField({QStringLiteral("ID"), TFieldType::ftSmallint});
        d->AddField({QStringLiteral("TEXTO"), TFieldType::ftString, 40});
        d->AddField({QStringLiteral("CODIGO"), TFieldType::ftSmallint});
        d->AddField({QStringLiteral("NUMERO"), TFieldType::ftInteger});
        d->AddField({QStringLiteral("GRANDE"), TFieldType::ftLargeint});
        d->AddField({QStringLiteral("REAL_"), TFieldType::ftFloat});
        return d;
    }();
    return *dataset;
}

class TextConditions : public ::testing::TestWithParam<bool> {
protected:
    static void TearDownTestSuite()
    {
        if (const auto settings = testdb::PostgresSettings(); settings && FPostgresLoaded)
            testdb::ExecOnPostgres(*settings, "DROP TABLE QBE_TEXTOS");
        FPostgresLoaded = false;
    }

    void SetUp() override
    {
        TConnectionSettings settings;
        if (GetParam()) {
            const auto pg = testdb::PostgresSettings();
            if (!pg)
                GTEST_SKIP() << "sin servidor PostgreSQL de pruebas (se arranca con ctest)";
            settings = *pg;
            if (!FPostgresLoaded) {
                testdb::ExecOnPostgres(settings, QByteArray("DROP TABLE IF EXISTS QBE_TEXTOS;") + TableSql);
                FPostgresLoaded = true;
            }
        } else {
            static const QString file = [] {
                const QString path = testdb::TempPath(QStringLiteral("textos.db"));
                testdb::CreateSqliteFile(path, TableSql);
                return path;
            }();
            settings.Protocol = QStringLiteral("sqlite");
            settings.Server = file;
        }
        RegisterZNmRpansServer();
        FServer = CreateAppServer(QStringLiteral("ZNmRpans.ZNmRpansDmr"), settings);
    }

    // The IDs of the rows the conditions find; a refusal of the builder or the engine fails the test.
    std::set<int> Found(const TCondicionQbe& condition, bool upperCase) { return Found(std::vector{condition}, upperCase); }
    std::set<int> Found(const std::vector<TCondicionQbe>& conditions, bool upperCase)
    {
        TOpcionesQbe options;
        options.SQLUpperCase = upperCase;
        TParams params;
        const QString where = ConstruirCondiciones(conditions, Fields(), Statement, options, params);
        const TDataPacketPtr packet = FServer->AS_GetRecords(QStringLiteral("DtsPNmRpans"), Statement + where, params);
        std::set<int> ids;
        const TColumnData& id = packet->Columns[packet->IndexOf(QStringLiteral("ID"))];
        for (std::size_t row = 0; row < packet->RowCount(); ++row)
            ids.insert(int(id.IntAt(row)));
        return ids;
    }

    std::unique_ptr<IAppServer> FServer;
    static inline bool FPostgresLoaded = false;
};

std::set<int> AllTextsBut(std::set<int> left)
{
    std::set<int> ids;
    for (int id = 1; id <= 19; ++id)
        if (!left.count(id))
            ids.insert(id);
    return ids;
}

TEST_P(TextConditions, TextsCompareAsTheCriteriaDefineThem)
{
    struct Case {
        const char* op;
        const char* value;
        bool upperCase; // SQLUpperCase, as the prototype list sets it
        std::set<int> expected;
    };
    const Case cases[] = {
        // begins and contains ignore case in full Unicode, with or without SQLUpperCase.
        {"contains", "básico", false, {1, 2}},
        {"contains", "BÁSICO", false, {1, 2}},
        {"contains", "salario b", true, {1, 2}},
        {"begins", "á", false, {10, 11}},
        {"begins", "Á", true, {10, 11}},
        {"contains", "peña", false, {3, 4}},
        {"contains", "ÉXITO", false, {12}},
        {"contains", "é", false, {12}},
        // Upper case as Unicode maps it, whatever the locale: ß is SS, ı and i are I, İ stays.
        {"contains", "ß", false, {5, 6}},
        {"contains", "ss", false, {5, 6}},
        {"begins", "i", false, {8, 9}},
        {"begins", "ı", false, {8, 9}},
        {"begins", "İ", false, {7}},
        // What the user types is a literal text.
        {"contains", "%", false, {13}},
        {"contains", "0%", false, {13}},
        {"contains", "_", false, {15}},
        {"begins", "a_b", false, {15}},
        {"contains", "\\", false, {17}},
        {"begins", "c:\\R", false, {17}},
        {"contains", "'", false, {18}},
        {"contains", "\"hola\"", false, {19}},
        {"contains", "x' OR '1'='1", false, {}},
        // = and the other operators compare the text as stored...
        {"=", "PEÑA", false, {4}},
        {"=", "Straße", false, {5}},
        {"=", "O'Brien", false, {18}},
        {">", "a", false, {2, 7, 8, 10, 11, 12}}, // by code point: every capital with an accent is past 'a'
        // ...and with SQLUpperCase, their upper cases.
        {"=", "peña", true, {3, 4}},
        {"=", "straße", true, {5, 6}},
        {"=", "éxito", true, {12}},
        {"=", "c:\\ruta", true, {17}},
        {"<>", "peña", true, AllTextsBut({3, 4})},
        {"<", "B", true, {13, 14, 15, 16}},
        {">=", "ö", true, {7}}, // İ (U+0130) is past Ö (U+00D6); Á and É are before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("TEXTO ") + c.op + " " + c.value + (c.upperCase ? " (mayúsculas)" : ""));
        EXPECT_EQ(Found({QStringLiteral("TEXTO"), QLatin1String(c.op), QString::fromUtf8(c.value)}, c.upperCase), c.expected);
    }
}

TEST_P(TextConditions, NumbersOutsideTheirColumnsRangeAreRefusedBeforeTheQuery)
{
    struct Case {
        const char* field;
        const char* value;
        const char* refusal; // empty: the value is searched
        std::set<int> expected;
    };
    const Case cases[] = {
        {"CODIGO", "70000", "El valor \"70000\" está fuera del rango del campo \"CODIGO\" (de -32768 a 32767)...", {}},
        {"CODIGO", "-32769", "El valor \"-32769\" está fuera del rango del campo \"CODIGO\" (de -32768 a 32767)...", {}},
        {"CODIGO", "32767", "", {1}},
        {"CODIGO", "-32768", "", {2}},
        {"NUMERO", "2147483648", "El valor \"2147483648\" está fuera del rango del campo \"NUMERO\" (de -2147483648 a 2147483647)...", {}},
        {"NUMERO", "-2147483648", "", {1}},
        {"NUMERO", "2147483647", "", {2}},
        {"GRANDE", "99999999999999999999",
         "El valor \"99999999999999999999\" está fuera del rango del campo \"GRANDE\" (de -9223372036854775808 a 9223372036854775807)...", {}},
        {"GRANDE", "9223372036854775807", "", {1}},
        {"REAL_", "1e999", "El valor \"1e999\" está fuera del rango del campo \"REAL_\"...", {}},
        {"REAL_", "-1e999", "El valor \"-1e999\" está fuera del rango del campo \"REAL_\"...", {}},
        {"REAL_", "1e308", "", {1}},
        {"CODIGO", "1.5", "El valor \"1.5\" no es válido para el campo \"CODIGO\"...", {}},
        {"REAL_", "inf", "El valor \"inf\" está fuera del rango del campo \"REAL_\"...", {}},
        {"REAL_", "nan", "El valor \"nan\" no es válido para el campo \"REAL_\"...", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value);
        const TCondicionQbe condition{QLatin1String(c.field), QStringLiteral("="), QLatin1String(c.value)};
        if (!*c.refusal) {
            EXPECT_EQ(Found(condition, false), c.expected);
            continue;
        }
        TParams params;
        try {
            ConstruirCondiciones({condition}, Fields(), Statement, TOpcionesQbe(), params);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.refusal));
        }
    }
}

// As many conditions as the builder takes run on both engines; one more is refused in Spanish
// before either engine could answer in its own words (SQLite stops near a thousand).
TEST_P(TextConditions, TooManyConditionsAreRefusedAlikeOnBothEngines)
{
    std::vector<TCondicionQbe> conditions(200, TCondicionQbe{QStringLiteral("CODIGO"), QStringLiteral("<="), QStringLiteral("32767")});
    EXPECT_FALSE(Found(conditions, false).empty());
    conditions.resize(1000, conditions.front());
    TParams params;
    try {
        ConstruirCondiciones(conditions, Fields(), Statement, TOpcionesQbe(), params);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Se dieron 1000 condiciones y se admiten a lo sumo 200: reúna las de un mismo campo "
                                              "en un rango (>= y <=) o divida la consulta..."));
    }
}

// The criteria dialogs and the batch's conditions build through here.
TEST(CriteriaNumbers, AreReadAsTheScreenWritesThemOrRefusedWithTheFieldsMessage)
{
    TClientDataSet detail(nullptr, QStringLiteral("detalle"));
    for (const TFieldSpec& field : ReportFields::kDetail)
        detail.AddField(field);
    const QString statement = QStringLiteral("SELECT A.VAL_ACUM, A.CAN_ACUM, E.COD_EMPL, C.COD_AREA, A.COD_CONC FROM NM_ACUMU A");
    using testfixture::TypedOutcome;
    for (const testfixture::TypedNumber& c : testfixture::kTypedNumbers) {
        SCOPED_TRACE(std::string(c.field) + " " + c.op + " [" + c.typed + "]");
        const TField* field = detail.FieldByName(QLatin1String(c.field));
        TParams params;
        QString where;
        QString refusal;
        try {
            where = ConstruirCondiciones({{QLatin1String(c.field), QLatin1String(c.op), QString::fromUtf8(c.typed)}}, detail,
                                         statement, TOpcionesQbe(), params);
        } catch (const Exception& e) {
            refusal = e.Message();
        }
        switch (c.outcome) {
        case TypedOutcome::Read:
            EXPECT_EQ(refusal.toStdString(), "");
            if (!refusal.isEmpty())
                break;
            EXPECT_EQ(params.Count(), 1);
            EXPECT_TRUE(where.endsWith(QStringLiteral(" %1 :QBE_1)").arg(QLatin1String(c.op)))) << where.toStdString();
            if (IsIntegerType(field->DataType()))
                EXPECT_EQ(params[0].AsLargeInt(), int64_t(c.value));
            else
                EXPECT_EQ(params[0].AsFloat(), c.value);
            break;
        case TypedOutcome::Invalid:
            EXPECT_EQ(refusal.toStdString(), QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\"...")
                                                 .arg(QString::fromUtf8(c.typed), field->DisplayLabel()).toStdString());
            break;
        case TypedOutcome::TwoReadings:
        case TypedOutcome::OutOfRange:
            EXPECT_EQ(refusal.toStdString(), c.message);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, TextConditions, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& test) { return test.param ? "PostgreSQL" : "SQLite"; });

} // namespace
