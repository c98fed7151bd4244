// The lexical helpers over SQL text: where a colon is a parameter and where a semicolon ends a
// statement, given literals, quoted identifiers, comments, casts and dollar quotes.
#include "appserver/SqlText.h"
#include <gtest/gtest.h>

using namespace appserver;

namespace {

struct RewriteCase {
    const char* input;
    const char* expected;
    QStringList names;
};

class RewriteNamedParametersTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteNamedParametersTest, RewritesOnlyParametersInCode)
{
    const RewriteCase& c = GetParam();
    const TRewrittenSql result = RewriteNamedParameters(QString::fromUtf8(c.input));
    EXPECT_EQ(result.Sql.toStdString(), c.expected);
    EXPECT_EQ(result.Names, c.names);
}

INSTANTIATE_TEST_SUITE_P(Cases, RewriteNamedParametersTest, ::testing::Values(
    RewriteCase{"SELECT * FROM T WHERE A = :A AND B = :b_2", "SELECT * FROM T WHERE A = $1 AND B = $2", {"A", "b_2"}},
    // The same name, in any case, is one parameter.
    RewriteCase{"WHERE A = :X OR B = :x OR C = :Y OR D = :X", "WHERE A = $1 OR B = $1 OR C = $2 OR D = $1", {"X", "Y"}},
    RewriteCase{"WHERE A = ':NO' AND B = :SI", "WHERE A = ':NO' AND B = $1", {"SI"}},
    RewriteCase{"WHERE A = 'it''s :NO' AND B = :SI", "WHERE A = 'it''s :NO' AND B = $1", {"SI"}},
    // In E'' a backslash escapes the quote, so the literal goes on past \'.
    RewriteCase{"WHERE A = E'\\' :NO' AND B = :SI", "WHERE A = E'\\' :NO' AND B = $1", {"SI"}},
    RewriteCase{"WHERE A = e'\\\\' AND B = :SI", "WHERE A = e'\\\\' AND B = $1", {"SI"}},
    // Outside E'' a backslash is an ordinary character.
    RewriteCase{"WHERE A = '\\' AND B = :SI", "WHERE A = '\\' AND B = $1", {"SI"}},
    RewriteCase{"SELECT \"Col:NO\", \"a\"\"b:NO\" FROM T WHERE X = :SI", "SELECT \"Col:NO\", \"a\"\"b:NO\" FROM T WHERE X = $1", {"SI"}},
    RewriteCase{"SELECT 1 -- :NO\nWHERE A = :SI", "SELECT 1 -- :NO\nWHERE A = $1", {"SI"}},
    RewriteCase{"SELECT /* :NO /* :NO2 */ :NO3 */ :SI", "SELECT /* :NO /* :NO2 */ :NO3 */ $1", {"SI"}},
    RewriteCase{"SELECT A::TEXT, :P::INTEGER, B :: int", "SELECT A::TEXT, $1::INTEGER, B :: int", {"P"}},
    RewriteCase{"SELECT $$ :NO ' $$, $tag$ it's :NO $tag$, :SI", "SELECT $$ :NO ' $$, $tag$ it's :NO $tag$, $1", {"SI"}},
    RewriteCase{"SELECT $a$ $b$ :NO $b$ $a$, :SI", "SELECT $a$ $b$ :NO $b$ $a$, $1", {"SI"}},
    // '$' inside an identifier opens no dollar quote.
    RewriteCase{"SELECT a$b$, :SI FROM t", "SELECT a$b$, $1 FROM t", {"SI"}},
    RewriteCase{"SELECT f(x := 1), arr[1:2], :SI", "SELECT f(x := 1), arr[1:2], $1", {"SI"}},
    RewriteCase{"SELECT 'ñ:NO', :Año", "SELECT 'ñ:NO', $1", {"Año"}},
    // Unterminated forms swallow the rest of the text instead of exposing it.
    RewriteCase{"SELECT ':NO", "SELECT ':NO", {}},
    RewriteCase{"SELECT /* :NO", "SELECT /* :NO", {}},
    RewriteCase{"SELECT $x$ :NO", "SELECT $x$ :NO", {}},
    RewriteCase{"SELECT :", "SELECT :", {}}));

TEST(SqlTextTest, FunctionCallsAreRewrittenOnlyInCode)
{
    const struct {
        const char* input;
        const char* expected; // with F(x) written as <x>
    } cases[] = {
        {"WHERE (F(A.NOM) LIKE $1 ESCAPE '\\')", "WHERE (<A.NOM> LIKE $1 ESCAPE '\\')"},
        {"SELECT f (x), F/* c */(y) FROM T", "SELECT <x>, <y> FROM T"},
        // Nested calls and other parentheses inside the arguments.
        {"SELECT F(coalesce(F(a), (b))) || ')'", "SELECT <coalesce(<a>, (b))> || ')'"},
        {"SELECT F(')', \"(\"), G(F(z))", "SELECT <')', \"(\">, G(<z>)"},
        // Not a call of the function: in literals, comments and quotes, qualified, a longer word,
        // no parenthesis.
        {"SELECT 'F(a)', \"F\"(b), -- F(c)\n s.F(d), FF(e), F_(f), F + 1 /* F(g) */",
         "SELECT 'F(a)', \"F\"(b), -- F(c)\n s.F(d), FF(e), F_(f), F + 1 /* F(g) */"},
        // Left unclosed, as the engine will say.
        {"SELECT F(a", "SELECT <a"},
    };
    for (const auto& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const QString rewritten = RewriteFunctionCalls(input, QStringLiteral("F"), QStringLiteral("<"), QStringLiteral(">"));
        EXPECT_EQ(rewritten.toStdString(), c.expected) << c.input;
        EXPECT_EQ(CallsFunction(input, QStringLiteral("F")), rewritten != input) << c.input;
    }
}

TEST(SqlTextTest, FirstKeywordSkipsBlanksAndComments)
{
    EXPECT_EQ(FirstKeyword(QStringLiteral("  -- x\n /* y */ select 1")), QStringLiteral("SELECT"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("/* a /* b */ c */WITH x AS (SELECT 1) SELECT 1")), QStringLiteral("WITH"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("\n(SELECT 1)")), QStringLiteral("("));
    EXPECT_EQ(FirstKeyword(QStringLiteral("\tinsert into t values (1)")), QStringLiteral("INSERT"));
    // A comment that hides the real first word: "SELECT" inside it does not count.
    EXPECT_EQ(FirstKeyword(QStringLiteral("/* SELECT */ DELETE FROM t")), QStringLiteral("DELETE"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("-- SELECT\nDELETE FROM t")), QStringLiteral("DELETE"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("  -- nada")), QString());
    EXPECT_EQ(FirstKeyword(QString()), QString());
}

TEST(SqlTextTest, SecondStatementIsFoundOnlyInCode)
{
    const struct {
        const char* sql;
        bool second;
    } cases[] = {
        {"SELECT 1", false},
        {"SELECT 1;", false},
        {"SELECT 1; -- fin", false},
        {"SELECT 1 ;; /* fin */ ;", false},
        {"SELECT ';' AS A, \";\" FROM T", false},
        {"SELECT E'\\';' AS A", false},
        {"SELECT $$;$$ AS A", false},
        {"SELECT 1 -- ; DELETE FROM T", false},
        {"SELECT 1; SELECT 2", true},
        {"SELECT 1;DELETE FROM T", true},
        {"SELECT $$;$$; DELETE FROM T", true},
        {"SELECT 1 /* ; */; DROP TABLE T", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasSecondStatement(QString::fromUtf8(c.sql)), c.second) << c.sql;
}

} // namespace
