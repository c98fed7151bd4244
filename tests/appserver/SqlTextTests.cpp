// The lexical helpers over SQL text: where a colon is a parameter and where a semicolon ends a
// statement, given literals, quoted identifiers, comments, casts and dollar quotes.
#include "appserver/SqlText.h"
#include <gtest/gtest.h>

using namespace appserver;

namespace {

// One rewriting case, run as a test of its own. The rewritten text and the name list are checked
// together because they depend on each other: the placeholder $n stands for the n-th name, so text
// that looks right with a list in another order would still bind the wrong values.
struct RewriteCase {
    const char* input;
    const char* expected;
    // Without the colon, in order of first appearance and in the spelling of that first use: for
    // ":X ... :x ... :Y ... :X" the list is X, Y and the placeholders are $1, $1, $2, $1. Empty
    // when nothing in the text is a parameter.
    QStringList names;
};

class RewriteNamedParametersTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteNamedParametersTest, RewritesOnlyParametersInCode)
{
    const RewriteCase& c = GetParam();
    // Decoded as UTF-8 because some cases hold ñ: read as Latin-1, that letter would become two
    // characters and the name Año would come out different.
    const TRewrittenSql result = RewriteNamedParameters(QString::fromUtf8(c.input));
    // Converted back to a std::string so that the comparison with the const char* is by content
    // and a failure prints readable text.
    EXPECT_EQ(result.Sql.toStdString(), c.expected);
    // List equality covers order, letter case and length, so a name wrongly picked up from a
    // literal or a comment fails here even if the text came out right.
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

// Checks the rewriting of calls and the plain question of whether there is a call on the same
// inputs, so that the two cannot drift apart in what they take for one.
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
        // The opening text replaces the name, anything between it and the parenthesis, and the
        // parenthesis itself; the closing text replaces the matching parenthesis. In
        // "F(coalesce(F(a), (b)))" the parentheses of coalesce and (b) are counted but kept,
        // giving "<coalesce(<a>, (b))>". The name matches in either case, as "f (x)" shows. With
        // no matching parenthesis, no closing text is added.
        const QString rewritten = RewriteFunctionCalls(input, QStringLiteral("F"), QStringLiteral("<"), QStringLiteral(">"));
        EXPECT_EQ(rewritten.toStdString(), c.expected) << c.input;
        // "Changed" can stand for "has a call" only because the replacement texts differ from
        // "F(": each call rewritten alters the text. Replacements equal to the original would make
        // this check meaningless.
        EXPECT_EQ(CallsFunction(input, QStringLiteral("F")), rewritten != input) << c.input;
    }
}

// The word comes back in upper case however it was typed, so callers can compare it with one
// spelling.
TEST(SqlTextTest, FirstKeywordSkipsBlanksAndComments)
{
    EXPECT_EQ(FirstKeyword(QStringLiteral("  -- x\n /* y */ select 1")), QStringLiteral("SELECT"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("/* a /* b */ c */WITH x AS (SELECT 1) SELECT 1")), QStringLiteral("WITH"));
    // When the first thing in code is not a word, that character itself is the answer; the SELECT
    // behind the parenthesis is not looked for.
    EXPECT_EQ(FirstKeyword(QStringLiteral("\n(SELECT 1)")), QStringLiteral("("));
    EXPECT_EQ(FirstKeyword(QStringLiteral("\tinsert into t values (1)")), QStringLiteral("INSERT"));
    // A comment that hides the real first word: "SELECT" inside it does not count.
    EXPECT_EQ(FirstKeyword(QStringLiteral("/* SELECT */ DELETE FROM t")), QStringLiteral("DELETE"));
    EXPECT_EQ(FirstKeyword(QStringLiteral("-- SELECT\nDELETE FROM t")), QStringLiteral("DELETE"));
    // The line comment runs to the end of the text without a newline, so nothing is left to read.
    // QString equality treats null and empty alike, so this fixes only that the result is empty.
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

namespace {

// Kept with its irregular blanks and its \r\n, which the search must get over. It also groups by a
// fourth column, A.COD_CONC, and selects a SUM: columns beyond the leading three do not spoil the
// shape. It is read as Latin-1, so it must stay plain ASCII.
const char* const ReportGrouped =
    " SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, SUM (A.VAL_ACUM) AS VAL_ACUM FROM NM_ACUMU A, BI_EMPLE F "
    "WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND (A.COD_EMPL = F.COD_EMPL) AND (A.FEC_FINA < :PDT_FEC_SIGU)\r\n AND (A.TIP_NOMI IN ('N','V'))"
    " GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, A.COD_CONC ";

TEST(SqlTextTest, TheReportsGroupedShapeIsFoundOnlyInCode)
{
    const QString report = QLatin1String(ReportGrouped);
    const std::optional<TGroupedShape> shape = FindGroupedShape(report);
    // ASSERT rather than EXPECT: the lines below dereference the optional, which is undefined
    // behaviour when it is empty.
    ASSERT_TRUE(shape);
    // The offset counts QString characters from the start of the text as passed in, leading blank
    // included, and points at the G; 9 is the length of "GROUP BY " with its final blank.
    EXPECT_EQ(report.mid(shape->GroupByAt, 9), QStringLiteral("GROUP BY "));
    EXPECT_EQ(shape->FixedParameter, QStringLiteral("PSM_COD_EMPR"));
    EXPECT_EQ(shape->DocumentType, QStringLiteral("F.TIP_DOCU"));
    EXPECT_EQ(shape->Employee, QStringLiteral("A.COD_EMPL"));
    // Not taken from the select list but deduced from the WHERE: the document type comes from F,
    // and the term A.COD_EMPL = F.COD_EMPL makes F's column equal to the employee.
    EXPECT_EQ(shape->TypesEmployee, QStringLiteral("F.COD_EMPL"));

    // The type's table's employee, when the WHERE's terms make it the employee on every row:
    // directly, through another table, but not under a parenthesis of an OR, nor compared otherwise.
    const struct {
        const char* where;
        // Empty means that no such column can be deduced; the shape itself is still found.
        const char* typesEmployee;
    } joins[] = {
        {"(A.COD_EMPL = F.COD_EMPL)", "F.COD_EMPL"},
        {"(A.COD_EMPL = B.COD_EMPL) AND (B.COD_EMPL = F.COD_EMPL)", "F.COD_EMPL"},
        {"(B.COD_EMPL = F.COD_EMPL) AND (B.COD_EMPL = A.COD_EMPL)", "F.COD_EMPL"},
        {"(A.COD_EMPL = B.COD_EMPL)", ""},
        {"(A.COD_EMPL = B.COD_EMPL OR B.COD_EMPL = F.COD_EMPL)", ""},
        {"(A.COD_EMPL >= F.COD_EMPL)", ""},
        {"(A.COD_EMPL = F.COD_EMPL + 0)", ""},
        {"(A.COD_EMPL = G.COD_EMPL)", ""},
    };
    for (const auto& j : joins) {
        // The fixed parameter and the grouping are the same in each case, so only the join term
        // put at %1 can change the result. Equalities chain whatever their order or side: B = F
        // with B = A links A to F through B, whereas A = B alone never reaches F.
        const QString sql = QStringLiteral("SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A, E F, C B, G G WHERE (A.COD_EMPR = :P) AND %1 "
                                           "GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL").arg(QLatin1String(j.where));
        const std::optional<TGroupedShape> joined = FindGroupedShape(sql);
        ASSERT_TRUE(joined) << j.where;
        EXPECT_EQ(joined->TypesEmployee, QLatin1String(j.typesEmployee)) << j.where;
    }

    // The first three columns must be the same, in the same order, in both lists, and a term
    // joined by AND at the top of the WHERE must equate the first one to a parameter. Under an OR,
    // rows with another COD_EMPR could get through. The accepted cases show what is free: the side
    // of the parameter, letter case, table qualifiers, and a final semicolon or comment.
    const struct {
        const char* sql;
        bool shaped;
    } cases[] = {
        {"select a.cod_empr, f.tip_docu, a.cod_empl from t a, e f where :P = a.COD_EMPR group by A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL;", true},
        {"SELECT COD_EMPR, TIP_DOCU, COD_EMPL FROM T WHERE X = 1 AND COD_EMPR = :P GROUP BY COD_EMPR, TIP_DOCU, COD_EMPL -- end", true},
        // The grouping only inside a literal, a comment or a subquery.
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) AND X = ' GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL'", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) /* GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL */", false},
        {"SELECT * FROM (SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL) S", false},
        // The first column not fixed: compared with a literal, under OR, negated, or nowhere.
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = 1) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) OR X = 1 GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE NOT (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (F.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        // Other columns, or in another order, in the grouping or the select list.
        {"SELECT A.COD_EMPR, A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, A.COD_EMPL, F.TIP_DOCU", false},
        {"SELECT A.COD_EMPR, F.NOM_EMPL, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL + 0", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU", false},
        // Anything after the grouping, or a second statement.
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL LIMIT 5", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL HAVING count(*) > 1", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL; SELECT 1", false},
        {"SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL UNION SELECT 1, 2, 3", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindGroupedShape(QString::fromUtf8(c.sql)).has_value(), c.shaped) << c.sql;
}

} // namespace

namespace {

// Ends exactly at the last parenthesis of the WHERE, with no blank after it, because the test
// compares the text up to the reported end with this whole constant.
const char* const ReportDetail =
    "SELECT A.COD_EMPR, F.TIP_DOCU, A.COD_EMPL, A.VAL_ACUM FROM NM_ACUMU A, BI_EMPLE F "
    "WHERE (A.COD_EMPR = :PSM_COD_EMPR) AND (A.COD_EMPL = F.COD_EMPL) AND (A.FEC_FINA < :PDT_FEC_SIGU)\r\n AND (A.TIP_NOMI IN ('N','V'))";

TEST(SqlTextTest, TheReportsDetailShapeEndsAtItsWhere)
{
    // The tail puts a blank, a semicolon and a comment after the WHERE; the reported end must come
    // before all three, so that text inserted there would not land behind the semicolon or inside
    // the comment.
    const QString report = QLatin1String(ReportDetail) + QStringLiteral(" ; -- fin");
    const std::optional<TDetailShape> shape = FindDetailShape(report);
    ASSERT_TRUE(shape);
    EXPECT_EQ(report.left(shape->WhereEndsAt), QLatin1String(ReportDetail));
    EXPECT_EQ(shape->FixedParameter, QStringLiteral("PSM_COD_EMPR"));
    EXPECT_EQ(shape->DocumentType, QStringLiteral("F.TIP_DOCU"));
    EXPECT_EQ(shape->Employee, QStringLiteral("A.COD_EMPL"));
    EXPECT_EQ(shape->TypesEmployee, QStringLiteral("F.COD_EMPL"));

    // Looser than the grouped shape in its select list: type and employee may come in either
    // order, with aliases, and COD_EMPR need not be selected. It must still be fixed on the
    // employee's own table, so F.COD_EMPR = :P does not serve for A.COD_EMPL. What lies inside
    // parentheses does not count as top level: the OR of the JOIN's condition and the subquery's
    // ORDER BY are both accepted. Aggregates are refused since a count over 10 rows, split 6 and
    // 4, would give 6 and 4.
    const struct {
        const char* sql;
        bool shaped;
    } cases[] = {
        {"select a.cod_empl, f.tip_docu tipo, f.nom_empl as nombre from t a, e f where x = 1 and :P = A.cod_empr", true},
        {"SELECT TIP_DOCU, COD_EMPL FROM T WHERE COD_EMPR = :P AND X BETWEEN 1 AND 2 /* y */", true},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A JOIN E F ON (F.X = 1 OR F.Y = 2) WHERE (A.COD_EMPR = :P) AND A.X IN (SELECT Y FROM Z ORDER BY 1)", true},
        // The company fixed on another table, to a literal, under a top-level OR, or nowhere.
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A, E F WHERE (F.COD_EMPR = :P)", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = 1)", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) OR A.X = 1", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A", false},
        // No type or employee, or an expression that parts would change.
        {"SELECT A.COD_EMPL, A.VAL_ACUM FROM T A WHERE (A.COD_EMPR = :P)", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU, COUNT(*) FROM T A WHERE (A.COD_EMPR = :P)", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU, ROW_NUMBER() OVER () AS N FROM T A WHERE (A.COD_EMPR = :P)", false},
        {"SELECT DISTINCT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P)", false},
        {"SELECT A.* , F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P)", false},
        // A clause after the WHERE, or a second statement.
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) ORDER BY A.COD_EMPL", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) GROUP BY A.COD_EMPL, F.TIP_DOCU", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) LIMIT 10", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) FOR UPDATE", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P) UNION ALL SELECT 1, 2", false},
        {"SELECT A.COD_EMPL, F.TIP_DOCU FROM T A WHERE (A.COD_EMPR = :P); SELECT 1", false},
    };
    // Only whether a shape is found is compared here; its fields are checked above, on the
    // report's own statement.
    for (const auto& c : cases)
        EXPECT_EQ(FindDetailShape(QString::fromUtf8(c.sql)).has_value(), c.shaped) << c.sql;
}

} // namespace
