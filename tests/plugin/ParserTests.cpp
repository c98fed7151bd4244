/*
 * Checks how SepararParametros splits a parameter line into entries. The function works on its
 * argument in place: the entries go to the global list gSlParams, and the line itself is replaced
 * by the last entry that begins with AND in any letter case, or by an empty text when there is
 * none. A table of lines drives the main test, and two further tests cover very long input and
 * repeated calls. Since the list is global, each test reads it right after its own call.
 */
#include "SepararParametros.h"
#include <ZentixProcesos/Ugnproce.h>
#include <gtest/gtest.h>

namespace {

struct ParserCase {
    const char16_t* line;
    std::vector<QString> entries;
    const char16_t* chosen;
};

// GoogleTest uses this to show the line of a failing case instead of the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const ParserCase& c)
{
    return out << "[" << QString::fromUtf16(c.line).toStdString() << "]";
}

class ParserTest : public ::testing::TestWithParam<ParserCase> {};

TEST_P(ParserTest, SplitsEntriesAndKeepsLastAndEntry)
{
    const ParserCase& c = GetParam();
    // A copy, because the call overwrites it with the chosen entry.
    QString line = QString::fromUtf16(c.line);
    SepararParametros(line);
    ASSERT_NE(gSlParams, nullptr);
    std::vector<QString> entries;
    for (int i = 0; i < gSlParams->Count(); ++i)
        entries.push_back((*gSlParams)[i]);
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(line, QString::fromUtf16(c.chosen));
}

// A quote that opens an entry also ends it at its closing mark, so "a b"c gives two entries;
// inside a token such as X="a b" the quotes stay and protect the space.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParserTest,
    ::testing::Values(
        // The worked example and the listed edge cases.
        ParserCase{u"AND X=1 \"a b\" c", {"AND", "X=1", "a b", "c"}, u"AND"},
        ParserCase{u"abc", {"abc"}, u""},
        ParserCase{u"/P and", {"/P", "and"}, u"and"},
        ParserCase{u"AND=1 and=2", {"AND=1", "and=2"}, u"and=2"},
        ParserCase{u"Andino", {"Andino"}, u"Andino"},
        ParserCase{u"a   b", {"a", "b"}, u""},
        ParserCase{u"\"a b\"c d", {"a b", "c", "d"}, u""},
        ParserCase{u"\" x \"", {"x"}, u""},
        ParserCase{u"\"\"", {""}, u""},
        // A tab does not separate; control characters inside an entry stay.
        ParserCase{u"a\tb c", {"a\tb", "c"}, u""},
        ParserCase{u"AnD(X=1)", {"AnD(X=1)"}, u"AnD(X=1)"},
        // Our readings where the line is not well formed.
        ParserCase{u"  AND  x", {"AND", "x"}, u"AND"},                  // no empty first entry
        ParserCase{u"X=\"a b\" AND", {"X=\"a b\"", "AND"}, u"AND"},      // nothing lost in a quoted token
        ParserCase{u"AND \"abc def", {"AND", "abc def"}, u"AND"},        // unclosed quote: rest of line
        ParserCase{u"x AND=\"1 2", {"x", "AND=\"1 2"}, u"AND=\"1 2"}));

TEST(ParserLimits, LongLinesAndListsAreNotCut)
{
    QString line;
    for (int i = 0; i < 40000; ++i)
        line += QStringLiteral("e%1 ").arg(i);
    line += QStringLiteral("AND LAST");
    SepararParametros(line);
    // 40000 numbered entries plus AND and LAST make 40002.
    ASSERT_EQ(gSlParams->Count(), 40002);
    EXPECT_EQ((*gSlParams)[39999], QStringLiteral("e39999"));
    EXPECT_EQ(line, QStringLiteral("AND"));

    QString longEntry(70000, QLatin1Char('a'));
    QString single = QStringLiteral("AND") + longEntry;
    SepararParametros(single);
    ASSERT_EQ(gSlParams->Count(), 1);
    // 3 + 70000 characters: an entry that begins with AND comes back whole, beyond what a 16-bit
    // length could hold.
    EXPECT_EQ(single.size(), 70003);
}

TEST(ParserLists, EachCallStartsAFreshList)
{
    QString first = QStringLiteral("a b c");
    SepararParametros(first);
    QString second = QStringLiteral("d");
    SepararParametros(second);
    // The three entries of the first call must be gone, not followed by a fourth.
    ASSERT_EQ(gSlParams->Count(), 1);
    EXPECT_EQ((*gSlParams)[0], QStringLiteral("d"));
}

} // namespace
