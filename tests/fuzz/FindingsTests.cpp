// Faults the fuzzers of this folder found, kept as plain cases so every build checks them.
#include <appserver/SqlText.h>
#include <vcl/DBClient.h>
#include <vcl/DateTime.h>
#include <vcl/SysUtils.h>
#include <QDateTime>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// A time part with a sign or blanks inside is no time; TryStrToDateTime answered with an exception
// for a negative hour, and a caller's format setting stayed changed behind it.
TEST(FuzzFindings, TimePartsAreDigitsOnly)
{
    for (const char* text : {"01/02/2024 -1:00", "01/02/2024 1:-5", "01/02/2024 +1:00", "01/02/2024 1: 5",
                             "01/02/2024 -0:00:00"}) {
        TDateTime value = 0;
        bool ok = true;
        EXPECT_NO_THROW(ok = TryStrToDateTime(QString::fromUtf8(text), value)) << text;
        EXPECT_FALSE(ok) << text;
        EXPECT_THROW(StrToDateTime(QString::fromUtf8(text)), EConvertError) << text;
    }
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("01/02/2024 07:05"), value));
    EXPECT_EQ(DateTimeToStr(value), QStringLiteral("01/02/2024 07:05:00"));
}

// Before 30 December 1899 the day is negative; the time used to be added towards the next day, so
// the value read back as another day and hour.
TEST(FuzzFindings, DateTimesBefore1900ReadBackAsWritten)
{
    for (const char* text : {"01/01/1800 06:00:00", "29/12/1899 18:30:15", "01/01/0001 00:00:01", "30/12/1899 12:00:00"}) {
        const TDateTime value = StrToDateTime(QString::fromUtf8(text));
        EXPECT_EQ(DateTimeToStr(value), QString::fromUtf8(text));
    }

    TDateTime iso = 0;
    ASSERT_TRUE(IsoTextToDateTime(QStringLiteral("1800-01-01 06:00:00"), iso));
    EXPECT_EQ(DateTimeToIsoText(iso), QStringLiteral("1800-01-01 06:00:00"));

    TClientDataSet ds;
    ds.AddField({QStringLiteral("FEC"), TFieldType::ftDateTime});
    ds.CreateDataSet();
    ds.Append();
    ds.FieldByName(QStringLiteral("FEC"))->SetAsVariant(QDateTime(QDate(1850, 3, 4), QTime(21, 15, 0)));
    ds.Post();
    EXPECT_EQ(DateTimeToIsoText(ds.FieldByName(QStringLiteral("FEC"))->AsDateTime()), QStringLiteral("1850-03-04 21:15:00"));
}

// A value out of every calendar day (a huge or non-finite double read from a column) decodes as
// zeros; converting it to an integer first was undefined.
TEST(FuzzFindings, ValuesOutOfTheCalendarDecodeAsZeros)
{
    for (double value : {1e300, -1e300, 2958466.0, -693594.0, std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        int y = -1, m = -1, d = -1, h = -1, mi = -1, s = -1, ms = -1;
        DecodeDate(value, y, m, d);
        DecodeTime(value, h, mi, s, ms);
        EXPECT_EQ(y + m + d, 0) << value;
        if (std::isfinite(value))
            continue;
        EXPECT_EQ(h + mi + s + ms, 0) << value;
    }
    int y, m, d;
    DecodeDate(2958465.5, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
    DecodeDate(-693593.0, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
}

// A number written right after a word or a '$' joined it: "x$1" is one identifier, and "$$1"
// opened a dollar quote that hid the rest of the statement.
TEST(FuzzFindings, ParameterNumbersStandApartFromTheWordBefore)
{
    struct Case { const char* sql; const char* expected; };
    for (const Case& c : {Case{"SELECT a:b", "SELECT a $1"}, Case{"SELECT x$:p, :p", "SELECT x$ $1, $1"},
                          Case{"SELECT $:p $$ :q $$", "SELECT $ $1 $$ :q $$"}, Case{"WHERE A=:A", "WHERE A=$1"}}) {
        const appserver::TRewrittenSql out = appserver::RewriteNamedParameters(QString::fromUtf8(c.sql));
        EXPECT_EQ(out.Sql.toStdString(), c.expected) << c.sql;
        const appserver::TRewrittenSql again = appserver::RewriteNamedParameters(out.Sql);
        EXPECT_EQ(again.Sql, out.Sql) << c.sql;
        EXPECT_TRUE(again.Names.isEmpty()) << c.sql;
    }
}

} // namespace
