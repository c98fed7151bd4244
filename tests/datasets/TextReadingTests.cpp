// The one reading of typed text by field type, used by the setters, the lookup and the criteria.
#include "vcl/DB.h"
#include "vcl/SysUtils.h"
#include <gtest/gtest.h>

namespace {

using TStatus = TTextValue::TStatus;

// Each row is read on its own, and what is compared depends on the outcome: status and type name
// in every row, the two numbers only when the row is read. A refusal thus still has to say which
// kind of value was expected.
TEST(ReadTextAs, EachTypeAndItsFailures)
{
    const TDateTime day = EncodeDate(2024, 3, 9);
    // The moment is the same day plus 13:05, so the date-only rows and the row with a time differ
    // by the time alone.
    const TDateTime moment = ComposeDateTime(day, EncodeTime(13, 5, 0, 0));
    struct Case {
        TFieldType type;
        const char* text;
        TStatus status;
        int64_t i;
        double f;
        const char* typeName;
    };
    // Whole numbers and booleans answer in i, reals and dates in f; the other one is expected to
    // stay 0. The zeros of the failing rows are fillers that nothing compares. Invalid and
    // OutOfRange are told apart on purpose: "12a" is no number at all, while twenty nines are a
    // number that 64 bits cannot hold.
    const Case cases[] = {
        {TFieldType::ftSmallint, " -12 ", TStatus::Ok, -12, 0, "entero"},
        {TFieldType::ftInteger, "12a", TStatus::Invalid, 0, 0, "entero"},
        {TFieldType::ftLargeint, "9223372036854775807", TStatus::Ok, INT64_MAX, 0, "entero"},
        {TFieldType::ftLargeint, "99999999999999999999", TStatus::OutOfRange, 0, 0, "entero"},
        {TFieldType::ftBoolean, "Sí", TStatus::Ok, 1, 0, "lógico"},
        {TFieldType::ftBoolean, "no", TStatus::Ok, 0, 0, "lógico"},
        {TFieldType::ftBoolean, "2", TStatus::OutOfRange, 0, 0, "lógico"},
        {TFieldType::ftBoolean, "quizá", TStatus::Invalid, 0, 0, "lógico"},
        {TFieldType::ftFloat, "1.25", TStatus::Ok, 0, 1.25, "numérico"},
        {TFieldType::ftFloat, "1e999", TStatus::OutOfRange, 0, 0, "numérico"},
        {TFieldType::ftFloat, "uno", TStatus::Invalid, 0, 0, "numérico"},
        {TFieldType::ftDateTime, "09/03/2024", TStatus::Ok, 0, day, "de fecha"},
        {TFieldType::ftTimeStamp, "09/03/2024 13:05", TStatus::Ok, 0, moment, "de fecha"},
        {TFieldType::ftDateTime, "2024-03-09", TStatus::Ok, 0, day, "de fecha"},
        {TFieldType::ftDateTime, "31/02/2024", TStatus::Invalid, 0, 0, "de fecha"},
        {TFieldType::ftDateTime, "", TStatus::Invalid, 0, 0, "de fecha"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + FieldTypeName(c.type).toStdString());
        const TTextValue v = ReadTextAs(c.type, QString::fromUtf8(c.text));
        EXPECT_EQ(int(v.Status), int(c.status));
        EXPECT_EQ(v.TypeName, QString::fromUtf8(c.typeName));
        if (v.Ok()) {
            EXPECT_EQ(v.Int, c.i);
            EXPECT_DOUBLE_EQ(v.Float, c.f);
        }
    }
    // A text keeps its outer blanks, unlike " -12 " above, which reads as -12 in spite of them.
    const TTextValue text = ReadTextAs(TFieldType::ftString, QStringLiteral(" ñ "));
    EXPECT_TRUE(text.Ok());
    EXPECT_EQ(text.Text, QStringLiteral(" ñ "));
}

TEST(ReadTextAs, DatesFollowTheShortDateFormatOrTheOneGivenForThatReadingOnly)
{
    // FormatSettings is shared by the whole process, so it is saved here and put back before the
    // first ASSERT: a failing ASSERT returns at once and would leave the month-first format to the
    // tests that follow.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    const TTextValue us = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("03/09/2024"));
    // Both readings give 9 March 2024: "03/09" by the global month-first format, "09/03" by the
    // day-first format passed in.
    const TTextValue given = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("09/03/2024"), QStringLiteral("dd/MM/yyyy"));
    const QString after = FormatSettings.ShortDateFormat;
    // Read after the call with its own format: 13 can be a day but not a month, so a refusal shows
    // that the month-first format rules again.
    const TTextValue refused = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("13/09/2024"));
    FormatSettings = saved;
    ASSERT_TRUE(us.Ok());
    EXPECT_EQ(us.Float, EncodeDate(2024, 3, 9));
    ASSERT_TRUE(given.Ok());
    EXPECT_EQ(given.Float, EncodeDate(2024, 3, 9));
    EXPECT_EQ(after, QStringLiteral("MM/dd/yyyy")) << "the given format is put back";
    EXPECT_FALSE(refused.Ok());
}

TEST(ReadTextAs, TheSettersErrorIsTheReadersInTheFieldsWords)
{
    // The reader knows the kind of value ("entero"); the typed text and the field's label are
    // supplied when the message is asked for.
    const TTextValue v = ReadTextAs(TFieldType::ftInteger, QStringLiteral("12a"));
    EXPECT_EQ(v.Error(QStringLiteral("12a"), QStringLiteral("Código")),
              QStringLiteral("El valor '12a' del campo 'Código' no es un valor entero válido"));
}

// The criteria's reading (whose table of numbers is in the criteria builder's tests) is the one
// reading for every other type; and the one reading keeps its own numbers for the setters, Locate
// and the lookup's searches.
TEST(ReadCriterionAs, IsReadTextAsButForNumbers)
{
    struct Case {
        TFieldType type;
        const char* text;
        const char* dateFormat;
    };
    const Case same[] = {
        {TFieldType::ftBoolean, "1", ""},         {TFieldType::ftBoolean, "2", ""},
        {TFieldType::ftBoolean, "sí", ""},        {TFieldType::ftDateTime, "09/03/2024", "dd/MM/yyyy"},
        {TFieldType::ftDateTime, "03/09/2024", "MM/dd/yyyy"}, {TFieldType::ftTimeStamp, "1.000", ""},
        {TFieldType::ftString, " 1.000,5 ", ""},  {TFieldType::ftString, "2.500.000", ""},
    };
    for (const Case& c : same) {
        SCOPED_TRACE(std::string(c.text) + " as " + FieldTypeName(c.type).toStdString());
        const QString text = QString::fromUtf8(c.text);
        const QString format = QString::fromUtf8(c.dateFormat);
        // The same text and format go through both readers, and all five members are compared, so
        // refused texts must agree as well, not just the accepted ones.
        const TTextValue one = ReadTextAs(c.type, text, format);
        const TTextValue criterion = ReadCriterionAs(c.type, text, format);
        EXPECT_EQ(int(criterion.Status), int(one.Status));
        EXPECT_EQ(criterion.Int, one.Int);
        EXPECT_EQ(criterion.Float, one.Float);
        EXPECT_EQ(criterion.Text, one.Text);
        EXPECT_EQ(criterion.TypeName, one.TypeName);
    }

    // Here the dot is the decimal point: "1.000" is one, not a thousand, and a text with a second
    // separator is refused.
    EXPECT_EQ(ReadTextAs(TFieldType::ftFloat, QStringLiteral("1.000")).Float, 1.0);
    EXPECT_EQ(ReadTextAs(TFieldType::ftFloat, QStringLiteral("1.234,5")).Status, TStatus::Invalid);
    EXPECT_EQ(ReadTextAs(TFieldType::ftInteger, QStringLiteral("2.500.000")).Status, TStatus::Invalid);

    // Refusals name the kind of value as the one reading does.
    EXPECT_EQ(ReadCriterionAs(TFieldType::ftInteger, QStringLiteral("1,5")).TypeName, "entero");
    EXPECT_EQ(ReadCriterionAs(TFieldType::ftFloat, QStringLiteral("1.000")).TypeName, "numérico");

    // A process whose decimal separator is the comma reads the screen's amounts the same.
    const TFormatSettings saved = FormatSettings;
    // With the comma as the process's separator, "1.234,5" must still give 1234.5 and "2.500.000"
    // two and a half million. The settings go back before anything is checked.
    FormatSettings.DecimalSeparator = QLatin1Char(',');
    const TTextValue comma = ReadCriterionAs(TFieldType::ftFloat, QStringLiteral("1.234,5"));
    const TTextValue thousands = ReadCriterionAs(TFieldType::ftFloat, QStringLiteral("2.500.000"));
    FormatSettings = saved;
    EXPECT_EQ(comma.Float, 1234.5);
    EXPECT_EQ(thousands.Float, 2500000.0);
}

} // namespace
