// Date shifts, month-end clamping, unit letters and the failures of SumaAFecha and its helpers.
#include "UGnLibre.h"
#include <gtest/gtest.h>
#include <vcl/Exceptions.h>
#include <optional>
#include <ostream>

namespace {

// Builds a date with an optional time as a fraction of a day, so 0.5 is noon. Plain addition suits
// dates after TDateTime's day zero, 30 December 1899; before it the fraction no longer simply
// adds. The tables give a time only with dates of 2023 and 2024.
TDateTime D(int year, int month, int day, double timeOfDay = 0.0)
{
    return EncodeDate(year, month, day) + timeOfDay;
}

constexpr double kSixThirty = 0.25 + 0.5 / 24; // 06:30, exact in binary

// The two failures are kept apart because they differ in kind: an unknown unit is a plain
// Exception with a fixed message, a date out of range an EConvertError.
enum class Outcome { Date, InvalidUnit, ConvertError };

struct ShiftCase {
    const char* name;
    TDateTime input;
    int16_t amount;
    char16_t unit;
    bool plusOneDay;
    Outcome outcome;
    // Read only for Outcome::Date; the failing rows leave it out.
    TDateTime expected = 0;
};

// Without this operator googletest would print a failing parameter as raw bytes.
std::ostream& operator<<(std::ostream& os, const ShiftCase& c) { return os << c.name; }

// Two rows traced: 15 November 2023 plus 14 months is month 25, that is two full years and month
// 1, so January 2025. 28 February 2020 with the extra day is 29 February, and a year later that
// day is clamped to 28 February 2021; adding the day after the shift would give 1 March instead.
const ShiftCase kShifts[] = {
    // Month-end clamping.
    {"Jan31PlusMonth", D(2023, 1, 31), 1, u'M', false, Outcome::Date, D(2023, 2, 28)},
    {"Jan31PlusMonthLeap", D(2024, 1, 31), 1, u'M', false, Outcome::Date, D(2024, 2, 29)},
    {"Mar31PlusMonth", D(2023, 3, 31), 1, u'M', false, Outcome::Date, D(2023, 4, 30)},
    {"Mar31MinusMonth", D(2023, 3, 31), -1, u'M', false, Outcome::Date, D(2023, 2, 28)},
    {"Mar31MinusMonthLeap", D(2024, 3, 31), -1, u'M', false, Outcome::Date, D(2024, 2, 29)},
    {"Aug31PlusMonth", D(2023, 8, 31), 1, u'M', false, Outcome::Date, D(2023, 9, 30)},
    {"Oct31PlusMonthNoClamp", D(2023, 10, 31), 2, u'M', false, Outcome::Date, D(2023, 12, 31)},
    // Crossing year boundaries in both directions.
    {"Jan15MinusMonth", D(2023, 1, 15), -1, u'M', false, Outcome::Date, D(2022, 12, 15)},
    {"Jan15Minus12Months", D(2023, 1, 15), -12, u'M', false, Outcome::Date, D(2022, 1, 15)},
    {"Jan15Minus13Months", D(2023, 1, 15), -13, u'M', false, Outcome::Date, D(2021, 12, 15)},
    {"Nov15Plus14Months", D(2023, 11, 15), 14, u'M', false, Outcome::Date, D(2025, 1, 15)},
    {"Dec15PlusMonth", D(2023, 12, 15), 1, u'M', false, Outcome::Date, D(2024, 1, 15)},
    // Leap years: 2020 and 2000 are, 2100 is not.
    {"Feb29_2020PlusYearA", D(2020, 2, 29), 1, u'A', false, Outcome::Date, D(2021, 2, 28)},
    {"Feb29_2020PlusYearY", D(2020, 2, 29), 1, u'Y', false, Outcome::Date, D(2021, 2, 28)},
    {"Feb29_2020Plus4Years", D(2020, 2, 29), 4, u'A', false, Outcome::Date, D(2024, 2, 29)},
    {"Jan31_2100PlusMonth", D(2100, 1, 31), 1, u'M', false, Outcome::Date, D(2100, 2, 28)},
    {"Jan31_2000PlusMonth", D(2000, 1, 31), 1, u'M', false, Outcome::Date, D(2000, 2, 29)},
    {"YearsBack", D(2023, 7, 4), -23, u'Y', false, Outcome::Date, D(2000, 7, 4)},
    // Lower-case letters behave as upper-case ones.
    {"LowerM", D(2023, 1, 31), 1, u'm', false, Outcome::Date, D(2023, 2, 28)},
    {"LowerA", D(2020, 2, 29), 1, u'a', false, Outcome::Date, D(2021, 2, 28)},
    {"LowerY", D(2020, 2, 29), -1, u'y', false, Outcome::Date, D(2019, 2, 28)},
    {"LowerS", D(2023, 5, 17, kSixThirty), 1, u's', false, Outcome::Date, D(2023, 5, 24, kSixThirty)},
    {"LowerD", D(2023, 5, 17, kSixThirty), 3, u'd', false, Outcome::Date, D(2023, 5, 20, kSixThirty)},
    // Days and weeks keep the time of day; months and years return midnight, even by zero.
    {"DaysKeepTime", D(2023, 5, 17, kSixThirty), 20, u'D', false, Outcome::Date, D(2023, 6, 6, kSixThirty)},
    {"DaysBackKeepTime", D(2023, 3, 1, kSixThirty), -1, u'D', false, Outcome::Date, D(2023, 2, 28, kSixThirty)},
    {"WeeksKeepTime", D(2023, 5, 17, kSixThirty), 1, u'S', false, Outcome::Date, D(2023, 5, 24, kSixThirty)},
    {"WeeksMinusTwo", D(2023, 5, 17, kSixThirty), -2, u'S', false, Outcome::Date, D(2023, 5, 3, kSixThirty)},
    {"ZeroMonthsDropsTime", D(2023, 5, 17, kSixThirty), 0, u'M', false, Outcome::Date, D(2023, 5, 17)},
    {"ZeroYearsADropsTime", D(2023, 5, 17, kSixThirty), 0, u'A', false, Outcome::Date, D(2023, 5, 17)},
    {"ZeroYearsYDropsTime", D(2023, 5, 17, kSixThirty), 0, u'Y', false, Outcome::Date, D(2023, 5, 17)},
    {"MonthDropsTime", D(2023, 5, 17, kSixThirty), 2, u'M', false, Outcome::Date, D(2023, 7, 17)},
    // One day is added before the shift.
    {"PlusOneDayThenMonth", D(2023, 1, 31), 1, u'M', true, Outcome::Date, D(2023, 3, 1)},
    {"PlusOneDayZeroDays", D(2023, 6, 30), 0, u'D', true, Outcome::Date, D(2023, 7, 1)},
    {"PlusOneDayKeepsTime", D(2023, 12, 31, kSixThirty), 0, u'S', true, Outcome::Date, D(2024, 1, 1, kSixThirty)},
    {"PlusOneDayThenYear", D(2020, 2, 28), 1, u'A', true, Outcome::Date, D(2021, 2, 28)},
    // Unknown units.
    {"UnitX", D(2023, 5, 17), 1, u'X', false, Outcome::InvalidUnit},
    {"UnitLowerH", D(2023, 5, 17), 1, u'h', false, Outcome::InvalidUnit},
    {"UnitDigit", D(2023, 5, 17), 1, u'1', false, Outcome::InvalidUnit},
    {"UnitNul", D(2023, 5, 17), 0, u'\0', true, Outcome::InvalidUnit},
    {"UnitAccented", D(2023, 5, 17), 1, u'\u00e1', false, Outcome::InvalidUnit}, // "á" has no ASCII fold
    // Shifts that leave years 1 to 9999 fail in the date composer.
    {"YearBeyond9999", D(9999, 6, 1), 1, u'A', false, Outcome::ConvertError},
    {"YearsFarBeyond9999", D(2023, 6, 1), 8000, u'Y', false, Outcome::ConvertError},
    {"MonthBeyond9999", D(9999, 12, 1), 1, u'M', false, Outcome::ConvertError},
    {"MonthBeforeYear1", D(1, 1, 15), -1, u'M', false, Outcome::ConvertError},
    {"YearBeforeYear1", D(2023, 6, 1), -2023, u'A', false, Outcome::ConvertError},
    // The month sum is a 16-bit word: 12 + 32767 wraps to -32757, i.e. 2730 years back to March,
    // not 2731 years forward to July.
    {"MonthSumWrapsIn16Bits", D(5000, 12, 15), 32767, u'M', false, Outcome::Date, D(2270, 3, 15)},
};

class SumaAFechaTable : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(SumaAFechaTable, Shifts)
{
    const ShiftCase& c = GetParam();
    switch (c.outcome) {
    case Outcome::Date:
        // Allows a few units in the last place, because a time of day added to a large day number
        // is rounded.
        EXPECT_DOUBLE_EQ(SumaAFecha(c.input, c.amount, c.unit, c.plusOneDay), c.expected);
        break;
    case Outcome::InvalidUnit:
        try {
            SumaAFecha(c.input, c.amount, c.unit, c.plusOneDay);
            FAIL() << "no error for an unknown unit";
        } catch (const EConvertError&) {
            FAIL() << "an unknown unit is no conversion error";
        } catch (const Exception& e) {
            // The whole text is compared, so a change of wording in SumaAFecha has to be made here
            // as well.
            EXPECT_EQ(e.Message(), QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
        }
        break;
    case Outcome::ConvertError:
        EXPECT_THROW(SumaAFecha(c.input, c.amount, c.unit, c.plusOneDay), EConvertError);
        break;
    }
}

// Names each test after its row, as in Cases/SumaAFechaTable.Shifts/Jan31PlusMonth. Googletest
// accepts only letters, digits and underscores here and needs the names to be unique within the
// table.
INSTANTIATE_TEST_SUITE_P(Cases, SumaAFechaTable, ::testing::ValuesIn(kShifts),
                         [](const auto& test) { return std::string(test.param.name); });

// One input with both ends of its month; the two expected values are midnights even when the input
// has a time.
struct MonthCase {
    const char* name;
    TDateTime input;
    TDateTime first;
    TDateTime last;
};

std::ostream& operator<<(std::ostream& os, const MonthCase& c) { return os << c.name; }

// The inputs cover the start, middle and end of a month, both lengths of February and December,
// where the following month lies in another year. The fraction 14.5 / 24 is 14:30.
const MonthCase kMonths[] = {
    {"May17Afternoon", D(2023, 5, 17, 14.5 / 24), D(2023, 5, 1), D(2023, 5, 31)},
    {"Feb2024Start", D(2024, 2, 1), D(2024, 2, 1), D(2024, 2, 29)},
    {"Feb2024Middle", D(2024, 2, 10, kSixThirty), D(2024, 2, 1), D(2024, 2, 29)},
    {"Feb2024End", D(2024, 2, 29), D(2024, 2, 1), D(2024, 2, 29)},
    {"Feb2023", D(2023, 2, 14), D(2023, 2, 1), D(2023, 2, 28)},
    {"Feb2100", D(2100, 2, 3), D(2100, 2, 1), D(2100, 2, 28)},
    {"Dec2023", D(2023, 12, 5), D(2023, 12, 1), D(2023, 12, 31)},
    {"Dec31", D(2023, 12, 31, kSixThirty), D(2023, 12, 1), D(2023, 12, 31)},
    {"Jan31", D(2023, 1, 31), D(2023, 1, 1), D(2023, 1, 31)},
    {"Apr", D(2023, 4, 30), D(2023, 4, 1), D(2023, 4, 30)},
};

class MonthBoundsTable : public ::testing::TestWithParam<MonthCase> {};

TEST_P(MonthBoundsTable, FirstAndLastDay)
{
    const MonthCase& c = GetParam();
    EXPECT_DOUBLE_EQ(PrimerDiaDelMes(c.input), c.first);
    EXPECT_DOUBLE_EQ(UltimoDiaDelMes(c.input), c.last);
}

INSTANTIATE_TEST_SUITE_P(Cases, MonthBoundsTable, ::testing::ValuesIn(kMonths),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(UltimoDiaDelMes, LastMonthOfYear9999FailsInTheComposer)
{
    // The month shift behind it reaches January 10000.
    EXPECT_THROW(UltimoDiaDelMes(D(9999, 12, 5)), EConvertError);
}

// Month 0 is December of the year before, so -1 is November and -12 is December once more, another
// year back. Upwards, 25 is two full years and January.
TEST(AjustarFecha, FoldsMonthsOutsideTheYear)
{
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 0, 15), D(2022, 12, 15));
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 13, 15), D(2024, 1, 15));
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, -1, 15), D(2022, 11, 15));
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, -12, 15), D(2021, 12, 15));
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 25, 31), D(2025, 1, 31));
    // The fold comes before the clamp: month 14 of 2023 is February 2024, so the last day is taken
    // from the leap year and is 29, not 28.
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 14, 31), D(2024, 2, 29));
}

// A day up to 31 that the month lacks becomes the month's last day: 30 February 2023 gives the
// 28th.
TEST(AjustarFecha, ClampsOnlyShortMonthEnds)
{
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 2, 30), D(2023, 2, 28));
    EXPECT_DOUBLE_EQ(AjustarFecha(2024, 2, 31), D(2024, 2, 29));
    EXPECT_DOUBLE_EQ(AjustarFecha(2023, 11, 31), D(2023, 11, 30));
    // Days past 31 are left alone, so the composer rejects them.
    EXPECT_THROW(AjustarFecha(2023, 1, 32), EConvertError);
    EXPECT_THROW(AjustarFecha(2023, 2, 32), EConvertError);
    // Day 0 is not raised to 1 either; it reaches the composer and fails there.
    EXPECT_THROW(AjustarFecha(2023, 4, 0), EConvertError);
}

// A year divisible by 4 is a leap year, except for centuries, which must be divisible by 400: 2000
// passes, while 1900 and 2100 do not.
TEST(EsBisiesto, GregorianRule)
{
    EXPECT_TRUE(EsBisiesto(2000));
    EXPECT_TRUE(EsBisiesto(2020));
    EXPECT_TRUE(EsBisiesto(2024));
    EXPECT_FALSE(EsBisiesto(2100));
    EXPECT_FALSE(EsBisiesto(1900));
    EXPECT_FALSE(EsBisiesto(2023));
}

} // namespace
