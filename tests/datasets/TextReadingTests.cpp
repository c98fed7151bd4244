// The one reading of typed text by field type, used by the setters, the lookup and the criteria.
#include "vcl/DB.h"
#include "vcl/SysUtils.h"
#include <gtest/gtest.h>

namespace {

using TStatus = TTextValue::TStatus;

// Runs one table through the reader. Int and Float are compared only when the reading succeeded,
// so the zeros in the failing rows say nothing about what the reader leaves there.
TEST(ReadTextAs, EachTypeAndItsFailures)
{
    const TDateTime day = EncodeDate(2024, 3, 9);
    const TDateTime moment = ComposeDateTime(day, EncodeTime(13, 5, 0, 0));
    struct Case {
        TFieldType type;
        const char* text;
        TStatus status;
        int64_t i;
        double f;
        const char* typeName;
    };
    // Blanks around a number are ignored, but trailing letters spoil it. A number that is well
    // formed and too large is OutOfRange, not Invalid; for a boolean, 2 falls in that class while
    // a word that is neither yes nor no is Invalid. Dates are not clamped: 31 February is refused.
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
        // Compared as integers so that a failure prints the two status numbers.
        EXPECT_EQ(int(v.Status), int(c.status));
        EXPECT_EQ(v.TypeName, QString::fromUtf8(c.typeName));
        if (v.Ok()) {
            EXPECT_EQ(v.Int, c.i);
            EXPECT_DOUBLE_EQ(v.Float, c.f);
        }
    }
    // Strings are taken as they are: the blanks that a number would lose stay.
    const TTextValue text = ReadTextAs(TFieldType::ftString, QStringLiteral(" ñ "));
    EXPECT_TRUE(text.Ok());
    EXPECT_EQ(text.Text, QStringLiteral(" ñ "));
}

TEST(ReadTextAs, DatesFollowTheShortDateFormatOrTheOneGivenForThatReadingOnly)
{
    // FormatSettings is shared by the whole program, so the test keeps a copy and puts it back.
    const TFormatSettings saved = FormatSettings;
    FormatSettings.ShortDateFormat = QStringLiteral("MM/dd/yyyy");
    const TTextValue us = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("03/09/2024"));
    const TTextValue given = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("09/03/2024"), QStringLiteral("dd/MM/yyyy"));
    const QString after = FormatSettings.ShortDateFormat;
    // Month first, as the setting says, makes this month 13. The reader must refuse it and not try
    // the day first.
    const TTextValue refused = ReadTextAs(TFieldType::ftDateTime, QStringLiteral("13/09/2024"));
    // Restored before the ASSERT checks: a failing ASSERT returns from the test at once and would
    // leave the month-first format to the tests that follow.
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
    const TTextValue v = ReadTextAs(TFieldType::ftInteger, QStringLiteral("12a"));
    // The reader supplies the type's word, "entero", and the caller supplies the typed text and
    // the field's label.
    EXPECT_EQ(v.Error(QStringLiteral("12a"), QStringLiteral("Código")),
              QStringLiteral("El valor '12a' del campo 'Código' no es un valor entero válido"));
}

} // namespace
