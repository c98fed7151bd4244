/*
 * Scans SQL text character by character, without a full parser, to rewrite function calls and
 * named parameters, to tell statements apart and to recognise two shapes of SELECT. The scans
 * share one rule: literals, quoted identifiers, comments and dollar-quoted bodies are stepped over
 * whole, so nothing inside them is taken for code. The shape search first cuts the text into
 * tokens with their parenthesis depth, then checks clauses and columns on token indexes. It
 * answers with nothing as soon as a check fails. No state is kept between calls.
 */
#include "appserver/SqlText.h"
#include <vector>

namespace appserver {
namespace {

// Digits are left out on purpose: that keeps "$1" from opening a dollar quote and ":1" from being
// read as a named parameter.
bool IsIdentStart(QChar c)
{
    return c == QLatin1Char('_') || c.isLetter();
}

bool IsIdentChar(QChar c)
{
    // PostgreSQL allows '$' inside an identifier, which is why "a$b$" is no dollar quote.
    return c == QLatin1Char('_') || c == QLatin1Char('$') || c.isLetterOrNumber();
}

// A dollar-quote tag "$", "$tag$" starting at i; its length, or 0 when none starts there.
qsizetype DollarTagLength(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    if (i >= n || s[i] != QLatin1Char('$'))
        return 0;
    qsizetype j = i + 1;
    if (j < n && s[j] == QLatin1Char('$'))
        return 2;
    if (j >= n || !IsIdentStart(s[j]))
        return 0; // "$1" is a positional parameter
    // IsIdentChar would not do here, since it accepts '$' and would run over the closing one. For
    // "$tag$" at 0, j stops at 4 and the length is 5; "$tag" without a second '$' gives 0.
    while (j < n && (s[j] == QLatin1Char('_') || s[j].isLetterOrNumber()))
        ++j;
    return (j < n && s[j] == QLatin1Char('$')) ? j - i + 1 : 0;
}

// Where a quoted text that opened before `from` ends: after its closing quote (a doubled quote
// stays inside; with backslash escapes, so does the character after a backslash), or at the end.
qsizetype QuotedEnd(const QString& s, qsizetype from, QChar quote, bool backslashEscapes)
{
    const qsizetype n = s.size();
    qsizetype j = from;
    while (j < n) {
        if (backslashEscapes && s[j] == QLatin1Char('\\')) {
            // A backslash as the last character takes j past the end; the loop then stops and n is
            // returned, not j.
            j += 2;
        } else if (s[j] == quote) {
            // With "'it''s'" and from = 1, the pair at 3 and 4 moves j to 5, and the lone quote at
            // 6 ends the text, giving 7.
            if (j + 1 < n && s[j + 1] == quote)
                j += 2;
            else
                return j + 1;
        } else {
            ++j;
        }
    }
    return n;
}


// The index just past the literal, quoted identifier or comment that starts at i, or i itself when
// none starts there. An unterminated one runs to the end of the text.
qsizetype SkipNonCode(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    // Callers must pass i < s.size(), as this character is read unchecked. The one after it may be
    // missing, and is then a null QChar that matches none of the tests below.
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    // Looks back one character, so the E of "nameE'x'" is no escape prefix and the '$' of "a$b$"
    // opens no quote.
    const bool afterIdent = i > 0 && IsIdentChar(s[i - 1]);

    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        qsizetype j = i + 2;
        // The newline stays outside the comment, so a caller that copies code meets it as an
        // ordinary character.
        while (j < n && s[j] != QLatin1Char('\n'))
            ++j;
        return j;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        int depth = 1;
        qsizetype j = i + 2;
        while (j < n && depth > 0) {
            if (s[j] == QLatin1Char('/') && j + 1 < n && s[j + 1] == QLatin1Char('*')) {
                ++depth;
                j += 2;
            } else if (s[j] == QLatin1Char('*') && j + 1 < n && s[j + 1] == QLatin1Char('/')) {
                --depth;
                j += 2;
            } else {
                ++j;
            }
        }
        return j;
    }
    // Has to come before the plain quote test: in E'it\'s' the backslash keeps the middle quote
    // inside. The text starts at i + 2, past both the E and the quote.
    if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && next == QLatin1Char('\'') && !afterIdent)
        return QuotedEnd(s, i + 2, QLatin1Char('\''), true);
    // Here a backslash is an ordinary character, so 'C:\' ends at its second quote.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
        return QuotedEnd(s, i + 1, c, false);
    if (c == QLatin1Char('$') && !afterIdent) {
        const qsizetype tagLength = DollarTagLength(s, i);
        if (tagLength == 0)
            return i;
        const QStringView tag = QStringView(s).mid(i, tagLength);
        // The search starts after the opening tag so that it does not find that tag again. The
        // whole tag must match: in "$a$ x $$ y $a$" the inner "$$" closes nothing.
        const qsizetype close = s.indexOf(tag, i + tagLength);
        return close < 0 ? n : close + tagLength;
    }
    return i;
}

// Skips blanks and comments from i (not literals: a literal is code).
qsizetype SkipBlanksAndComments(const QString& s, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n) {
        if (s[i].isSpace()) {
            ++i;
            continue;
        }
        // Tested here first because SkipNonCode would step over literals as well, and those must
        // stop this scan.
        const bool comment = (s[i] == QLatin1Char('-') && i + 1 < n && s[i + 1] == QLatin1Char('-'))
            || (s[i] == QLatin1Char('/') && i + 1 < n && s[i + 1] == QLatin1Char('*'));
        if (!comment)
            break;
        i = SkipNonCode(s, i);
    }
    return i;
}

// The text with every call of the function `name` (a bare, unqualified word followed by "(")
// written as `open` + its arguments + `close`; `calls` counts them.
QString RewriteCalls(const QString& sql, const QString& name, const QString& open, const QString& close, int& calls)
{
    QString result;
    result.reserve(sql.size());
    // Needed because a closing parenthesis does not show which opening one it belongs to. With NVL
    // rewritten to open "COALESCE(" and close ")", "NVL(a, (b))" pushes true, then false; the
    // first ")" pops false and is copied, the second pops true and becomes `close`.
    std::vector<bool> parentheses; // one per open parenthesis: whether it opened a rewritten call
    calls = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SkipNonCode(sql, i);
        if (skipped != i) {
            // Copied unchanged, so a function name inside a literal or comment is neither
            // rewritten nor counted.
            result.append(QStringView(sql).mid(i, skipped - i));
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (IsIdentChar(c)) {
            qsizetype j = i + 1;
            while (j < n && IsIdentChar(sql[j]))
                ++j;
            const QStringView word = QStringView(sql).mid(i, j - i);
            // Looks just at the character before the word: "s.nvl(x)" names a function of another
            // schema and is left alone.
            const bool qualified = i > 0 && sql[i - 1] == QLatin1Char('.');
            if (!qualified && word.compare(name, Qt::CaseInsensitive) == 0) {
                const qsizetype k = SkipBlanksAndComments(sql, j);
                if (k < n && sql[k] == QLatin1Char('(')) {
                    result.append(open);
                    parentheses.push_back(true);
                    ++calls;
                    // Goes on right after the "(", not after the whole call, so calls nested in
                    // the arguments are rewritten too. Blanks and comments between the name and
                    // its "(" are dropped, as `open` stands for all of that.
                    i = k + 1;
                    continue;
                }
            }
            result.append(word);
            i = j;
            continue;
        }
        if (c == QLatin1Char('(')) {
            parentheses.push_back(false);
        } else if (c == QLatin1Char(')') && !parentheses.empty()) {
            const bool call = parentheses.back();
            parentheses.pop_back();
            if (call) {
                result.append(close);
                ++i;
                continue;
            }
        }
        result.append(c);
        ++i;
    }
    return result;
}

} // namespace

bool CallsFunction(const QString& sql, const QString& name)
{
    int calls = 0;
    // The rewritten text is thrown away and just the count is used, so this test and the rewriting
    // agree on what a call is.
    RewriteCalls(sql, name, QString(), QString(), calls);
    return calls > 0;
}

QString RewriteFunctionCalls(const QString& sql, const QString& name, const QString& open, const QString& close)
{
    int calls = 0;
    return RewriteCalls(sql, name, open, close, calls);
}

TRewrittenSql RewriteNamedParameters(const QString& sql)
{
    TRewrittenSql result;
    result.Sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SkipNonCode(sql, i);
        if (skipped != i) {
            result.Sql.append(QStringView(sql).mid(i, skipped - i));
            i = skipped;
            continue;
        }
        const QChar c = sql[i];
        if (c == QLatin1Char(':')) {
            // A cast is copied as a pair. Taken one colon at a time, the second colon of "x::int"
            // would start a parameter named int.
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                result.Sql.append(QLatin1String("::"));
                i += 2;
                continue;
            }
            if (i + 1 < n && IsIdentStart(sql[i + 1])) {
                qsizetype j = i + 1;
                // Stops at a '$', unlike the scan of whole words below, so a '$' is not part of a
                // parameter's name.
                while (j < n && (sql[j] == QLatin1Char('_') || sql[j].isLetterOrNumber()))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1);
                qsizetype number = -1;
                // A repeated name, in whatever case, reuses its number: ":A, :b, :a" becomes "$1,
                // $2, $1" with Names holding A and b. The value for Names[k] therefore belongs to
                // $k+1, and the first spelling is the one kept.
                for (qsizetype k = 0; k < result.Names.size(); ++k)
                    if (result.Names[k].compare(name, Qt::CaseInsensitive) == 0) {
                        number = k;
                        break;
                    }
                if (number < 0) {
                    number = result.Names.size();
                    result.Names.append(name);
                }
                // Right after a word or a '$' the number would join it ("x$1", "$$1" opens a quote).
                if (!result.Sql.isEmpty() && IsIdentChar(result.Sql.back()))
                    result.Sql.append(QLatin1Char(' '));
                result.Sql.append(QLatin1Char('$')).append(QString::number(number + 1));
                i = j;
                continue;
            }
        }
        if (IsIdentChar(c)) {
            // Whole words at a time, so that "a$b" or "nameE'x'" never start a quote mid-word.
            qsizetype j = i + 1;
            while (j < n && IsIdentChar(sql[j]))
                ++j;
            result.Sql.append(QStringView(sql).mid(i, j - i));
            i = j;
            continue;
        }
        result.Sql.append(c);
        ++i;
    }
    return result;
}

QString FirstKeyword(const QString& sql)
{
    const qsizetype n = sql.size();
    // Comments ahead of the statement are passed over, so "-- note" on a first line and "select 1"
    // on the next give "SELECT". Text with nothing but blanks and comments gives an empty string.
    qsizetype i = SkipBlanksAndComments(sql, 0);
    if (i >= n)
        return QString();
    if (sql[i] == QLatin1Char('('))
        return QStringLiteral("(");
    qsizetype j = i;
    while (j < n && IsIdentChar(sql[j]))
        ++j;
    // No word starts here, so the single symbol is returned, such as ";".
    if (j == i)
        return sql.mid(i, 1);
    return sql.mid(i, j - i).toUpper();
}

bool OnlyBlanksAndComments(const QString& sql)
{
    qsizetype i = 0;
    const qsizetype n = sql.size();
    while (true) {
        i = SkipBlanksAndComments(sql, i);
        // Empty statements count as blank too: ";; -- end" gives true, and so does an empty text.
        if (i < n && sql[i] == QLatin1Char(';')) {
            ++i;
            continue;
        }
        return i >= n;
    }
}

bool HasSecondStatement(const QString& sql)
{
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SkipNonCode(sql, i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        // The first semicolon in code decides. "select 1; -- done" gives false and "select 1;
        // select 2" gives true, while the semicolon in "select ';'" was stepped over above as part
        // of the literal.
        if (sql[i] == QLatin1Char(';'))
            return !OnlyBlanksAndComments(sql.mid(i + 1));
        if (IsIdentChar(sql[i])) {
            while (i < n && IsIdentChar(sql[i]))
                ++i;
            continue;
        }
        ++i;
    }
    return false;
}

} // namespace appserver

namespace appserver {
namespace {

// A piece of code: a word, a :NAME parameter, a literal or quoted identifier, or one symbol
// ("::" is one). Depth counts the parentheses open around it; "(" and ")" have the outer one.
struct TCodeToken {
    // A Word is a whole run of identifier characters, so keywords and numbers are words too.
    // Quoted names have their own kind and so do not match a keyword.
    enum TKind { Word, Parameter, Quoted, Symbol };
    TKind Kind;
    // Start and End are offsets into the SQL, End being one past the last character. A Parameter's
    // range includes its colon.
    qsizetype Start;
    qsizetype End;
    int Depth;
};

std::vector<TCodeToken> CodeTokens(const QString& s)
{
    std::vector<TCodeToken> tokens;
    const qsizetype n = s.size();
    int depth = 0;
    qsizetype i = SkipBlanksAndComments(s, 0);
    while (i < n) {
        // Blanks and comments are already passed, both before the loop and at its end, so what is
        // skipped here is a literal or a quoted identifier.
        const qsizetype skipped = SkipNonCode(s, i);
        const QChar c = s[i];
        if (skipped != i) {
            tokens.push_back({TCodeToken::Quoted, i, skipped, depth});
            i = skipped;
        } else if (c == QLatin1Char(':') && i + 1 < n && IsIdentStart(s[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && (s[j] == QLatin1Char('_') || s[j].isLetterOrNumber()))
                ++j;
            tokens.push_back({TCodeToken::Parameter, i, j, depth});
            i = j;
        } else if (IsIdentChar(c)) {
            qsizetype j = i + 1;
            while (j < n && IsIdentChar(s[j]))
                ++j;
            tokens.push_back({TCodeToken::Word, i, j, depth});
            i = j;
        } else {
            const qsizetype length = c == QLatin1Char(':') && i + 1 < n && s[i + 1] == QLatin1Char(':') ? 2 : 1;
            // Lowered before the push for ")" and raised after it for "(", which gives both the
            // outer depth: "f(a)" yields f 0, "(" 0, a 1, ")" 0. Split and Closing rely on this.
            // An unmatched ")" leaves the depth at 0.
            if (c == QLatin1Char(')') && depth > 0)
                --depth;
            tokens.push_back({TCodeToken::Symbol, i, i + length, depth});
            if (c == QLatin1Char('('))
                ++depth;
            i += length;
        }
        i = SkipBlanksAndComments(s, i);
    }
    return tokens;
}

// Checks one statement against the grouped and the detail shape. Its methods work on half-open
// ranges [first, last) of token indexes, and just the returned positions are offsets into the
// text. It is strict: a form it does not recognise gives no shape.
class TShapeReader {
public:
    explicit TShapeReader(const QString& sql) : FSql(sql), FTokens(CodeTokens(sql)) {}

    // Accepts a query whose grouping starts with a column, then a TIP_DOCU, then a COD_EMPL, whose
    // select list starts with the same three, and whose WHERE ties the first of them to a
    // parameter. The position returned is that of the word GROUP, where the WHERE's last term has
    // ended.
    std::optional<TGroupedShape> Read() const
    {
        const std::optional<TClauses> clauses = Clauses(true);
        if (!clauses)
            return std::nullopt;
        const auto [end, from, where, group] = *clauses;
        // A clause that is absent has index 0, the place of SELECT itself, so this one test asks
        // for all three clauses and their order.
        if (!(0 < from && from < where && where < group))
            return std::nullopt;

        // Skips the two words GROUP and BY. An expression among the terms empties the list, which
        // then fails the size test.
        const std::vector<QString> terms = GroupTerms(group + 2, end);
        if (terms.size() < 3 || !EndsWithColumn(terms[1], "TIP_DOCU") || !EndsWithColumn(terms[2], "COD_EMPL"))
            return std::nullopt;
        const std::vector<std::pair<std::size_t, std::size_t>> items = Split(1, from, ",");
        if (items.size() < 3)
            return std::nullopt;
        // Compared as upper-case text, so "a.tip_docu" matches "A.TIP_DOCU", but an alias, or a
        // qualifier on one side alone, does not match.
        for (std::size_t t = 0; t < 3; ++t)
            if (ColumnOf(items[t].first, items[t].second) != terms[t])
                return std::nullopt;
        // With a top-level OR, as in "A = :P AND B OR C", a row could pass without meeting the
        // term A = :P. An OR inside parentheses is deeper and stays within its own term.
        for (std::size_t k = where + 1; k < group; ++k)
            if (FTokens[k].Depth == 0 && IsWord(k, "OR"))
                return std::nullopt;
        for (const auto& [first, last] : Split(where + 1, group, "AND")) {
            const QString parameter = FixedParameter(first, last, terms[0]);
            if (!parameter.isEmpty())
                return TGroupedShape{FTokens[group].Start, parameter, terms[1], terms[2],
                                     EmployeeOfTheTypesTable(where + 1, group, terms[1], terms[2])};
        }
        return std::nullopt;
    }


    // The shape without GROUP BY: a list of columns that includes a TIP_DOCU and a COD_EMPL, with
    // the company fixed by a parameter in the WHERE. The position returned is the end of the last
    // token before any semicolon, so trailing comments lie after it.
    std::optional<TDetailShape> ReadDetail() const
    {
        const std::optional<TClauses> clauses = Clauses(false);
        if (!clauses)
            return std::nullopt;
        const auto [end, from, where, group] = *clauses;
        if (!(0 < from && from < where && where + 1 < end && group == 0))
            return std::nullopt;
        QString type, employee;
        for (const auto& [first, last] : Split(1, from, ",")) {
            const QString column = AliasedColumnOf(first, last);
            if (column.isEmpty())
                return std::nullopt; // an expression may be an aggregate or a window: parts would change it
            // The first match in the list is kept; a later column of the same name from another
            // table does not replace it.
            if (type.isEmpty() && EndsWithColumn(column, "TIP_DOCU"))
                type = column;
            if (employee.isEmpty() && EndsWithColumn(column, "COD_EMPL"))
                employee = column;
        }
        if (type.isEmpty() || employee.isEmpty())
            return std::nullopt;
        for (std::size_t k = where + 1; k < end; ++k)
            if (FTokens[k].Depth == 0 && IsWord(k, "OR"))
                return std::nullopt;
        // Takes the qualifier of the employee: "B.COD_EMPL" gives "B.COD_EMPR". Without a dot
        // lastIndexOf gives -1, left(0) is empty and the name stays bare.
        const QString company = employee.left(employee.lastIndexOf(QLatin1Char('.')) + 1) + QStringLiteral("COD_EMPR");
        for (const auto& [first, last] : Split(where + 1, end, "AND")) {
            const QString parameter = FixedParameter(first, last, company);
            if (!parameter.isEmpty())
                return TDetailShape{FTokens[end - 1].End, parameter, type, employee,
                                    EmployeeOfTheTypesTable(where + 1, end, type, employee)};
        }
        return std::nullopt;
    }

private:
    struct TClauses {
        std::size_t End = 0; // the first statement's end: its first top-level semicolon, or the last token
        std::size_t From = 0, Where = 0, Group = 0; // where each top-level clause starts; 0 for none
    };

    // One statement, a SELECT with no top-level clause but FROM, WHERE and, when `grouped`,
    // GROUP BY, each once at most.
    std::optional<TClauses> Clauses(bool grouped) const
    {
        std::size_t end = FTokens.size();
        for (std::size_t k = 0; k < FTokens.size(); ++k)
            if (IsSymbol(k, ";")) {
                end = k;
                break;
            }
        for (std::size_t k = end; k < FTokens.size(); ++k)
            if (!IsSymbol(k, ";"))
                return std::nullopt;
        // The test for 0 comes first because IsWord reads the token unchecked, and an empty text
        // has none.
        if (end == 0 || !IsWord(0, "SELECT"))
            return std::nullopt;
        std::size_t from = 0, where = 0, group = 0;
        for (std::size_t k = 1; k < end; ++k) {
            // Subqueries and function arguments lie deeper, so their own FROM, WHERE or ORDER BY
            // do not count.
            if (FTokens[k].Depth != 0)
                continue;
            static const char* const others[] = {"SELECT", "UNION", "INTERSECT", "EXCEPT", "HAVING", "ORDER", "LIMIT", "WINDOW", "OFFSET", "FETCH", "FOR"};
            for (const char* word : others)
                if (IsWord(k, word))
                    return std::nullopt;
            // GROUP alone is not enough: in "WITHIN GROUP (...)" it belongs to an aggregate.
            const bool groupBy = IsWord(k, "GROUP") && k + 1 < end && IsWord(k + 1, "BY");
            if (groupBy && !grouped)
                return std::nullopt;
            std::size_t* clause = IsWord(k, "FROM") ? &from : IsWord(k, "WHERE") ? &where : groupBy ? &group : nullptr;
            if (!clause)
                continue;
            // A keyword met twice ends the search, even where it is no clause: "WHERE A IS
            // DISTINCT FROM B" has a second FROM and is refused.
            if (*clause != 0)
                return std::nullopt;
            *clause = k;
        }
        return TClauses{end, from, where, group};
    }

    // A view into FSql without a copy, so it holds no longer than that text does.
    QStringView Text(std::size_t k) const { return QStringView(FSql).mid(FTokens[k].Start, FTokens[k].End - FTokens[k].Start); }
    bool IsWord(std::size_t k, const char* word) const
    {
        return FTokens[k].Kind == TCodeToken::Word && Text(k).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool IsSymbol(std::size_t k, const char* symbol) const
    {
        return FTokens[k].Kind == TCodeToken::Symbol && Text(k) == QLatin1String(symbol);
    }

    // A plain column, "NAME" or "T.NAME", in upper case; empty for anything else.
    QString ColumnOf(std::size_t first, std::size_t last) const
    {
        // Blanks are not tokens, so "a . cod" gives "A.COD". A name with a schema has five tokens
        // and gives an empty string, as does a quoted one, whose case matters and must not be
        // raised.
        const std::size_t count = last - first;
        const bool plain = (count == 1 && FTokens[first].Kind == TCodeToken::Word)
            || (count == 3 && FTokens[first].Kind == TCodeToken::Word && IsSymbol(first + 1, ".")
                && FTokens[first + 2].Kind == TCodeToken::Word);
        if (!plain)
            return QString();
        QString column;
        for (std::size_t k = first; k < last; ++k)
            column += Text(k).toString().toUpper();
        return column;
    }

    // A plain column with or without its alias ("T.NAME", "T.NAME AS X", "T.NAME X"), as ColumnOf gives it.
    QString AliasedColumnOf(std::size_t first, std::size_t last) const
    {
        if (last - first >= 2 && FTokens[last - 1].Kind == TCodeToken::Word) {
            const std::size_t column = IsWord(last - 2, "AS") ? last - 2 : last - 1;
            // Without this test the NAME of a plain "T.NAME" would be taken for an alias, leaving
            // "T." as the column. "T.NAME X" passes, because the token before X is NAME.
            if (!IsSymbol(column - 1, ".")) {
                const QString plain = ColumnOf(first, column);
                if (!plain.isEmpty())
                    return plain;
            }
        }
        return ColumnOf(first, last);
    }

    static bool EndsWithColumn(const QString& term, const char* name)
    {
        // Compares the whole name after the last dot, so "A.XTIP_DOCU" is no TIP_DOCU. Terms come
        // in upper case from ColumnOf, and `name` has to be so too.
        const QString column = term.mid(term.lastIndexOf(QLatin1Char('.')) + 1);
        return column == QLatin1String(name);
    }

    // The top-level pieces of [first, last) between the separators.
    std::vector<std::pair<std::size_t, std::size_t>> Split(std::size_t first, std::size_t last, const char* separator) const
    {
        std::vector<std::pair<std::size_t, std::size_t>> pieces;
        // The first token sets the level, which works even when it is "(", since that has the
        // outer depth. "A, F(B, C), D" gives three pieces. An empty range, or a separator at the
        // end, gives an empty piece that ColumnOf turns down.
        const int depth = first < last ? FTokens[first].Depth : 0;
        std::size_t start = first;
        for (std::size_t k = first; k < last; ++k)
            if (FTokens[k].Depth == depth && (IsSymbol(k, separator) || IsWord(k, separator))) {
                pieces.emplace_back(start, k);
                start = k + 1;
            }
        pieces.emplace_back(start, last);
        return pieces;
    }

    // The grouping's columns; empty when one of them is anything but a plain column.
    std::vector<QString> GroupTerms(std::size_t first, std::size_t last) const
    {
        std::vector<QString> terms;
        for (const auto& [from, to] : Split(first, last, ",")) {
            const QString column = ColumnOf(from, to);
            if (column.isEmpty())
                return {};
            terms.push_back(column);
        }
        return terms;
    }

    // The parameter of "column = :P" or ":P = column", in parentheses or not; empty otherwise.
    QString FixedParameter(std::size_t first, std::size_t last, const QString& column) const
    {
        // The match from Closing matters: "(A) = (B)" also starts and ends with parentheses, but
        // they are not a pair, and stripping them would leave "A) = (B".
        while (last - first >= 2 && IsSymbol(first, "(") && IsSymbol(last - 1, ")") && Closing(first) == last - 1) {
            ++first;
            --last;
        }
        for (std::size_t k = first; k < last; ++k) {
            if (!IsSymbol(k, "="))
                continue;
            // The parameter must be the whole other side, so "A = :P + 1" is refused. So is "A >=
            // :P": it comes as two symbols, and the ">" left beside A makes ColumnOf give an empty
            // string.
            if (k == last - 2 && FTokens[last - 1].Kind == TCodeToken::Parameter && ColumnOf(first, k) == column)
                return Text(last - 1).mid(1).toString();
            if (k == first + 1 && FTokens[first].Kind == TCodeToken::Parameter && ColumnOf(k + 1, last) == column)
                return Text(first).mid(1).toString();
        }
        return QString();
    }

    // The two plain columns of a term "X = Y", or none.
    std::optional<std::pair<QString, QString>> EqualColumns(std::size_t first, std::size_t last) const
    {
        while (last - first >= 2 && IsSymbol(first, "(") && IsSymbol(last - 1, ")") && Closing(first) == last - 1) {
            ++first;
            --last;
        }
        // The first "=" at the term's own level decides. A side that is a parameter, a literal or
        // an expression is no plain column, and the term then gives no pair.
        for (std::size_t k = first; k < last; ++k)
            if (FTokens[k].Depth == FTokens[first].Depth && IsSymbol(k, "=")) {
                const QString left = ColumnOf(first, k), right = ColumnOf(k + 1, last);
                if (left.isEmpty() || right.isEmpty())
                    return std::nullopt;
                return std::pair{left, right};
            }
        return std::nullopt;
    }

    // The COD_EMPL of the type column's table when the terms of the WHERE between `first` and
    // `last` (no top-level OR) make it equal to `employee` on every row, as the report's joins do
    // (A.COD_EMPL = B.COD_EMPL AND B.COD_EMPL = F.COD_EMPL); empty otherwise.
    QString EmployeeOfTheTypesTable(std::size_t first, std::size_t last, const QString& type, const QString& employee) const
    {
        const qsizetype dot = type.lastIndexOf(QLatin1Char('.'));
        if (dot < 0)
            return QString();
        const QString own = type.left(dot + 1) + QStringLiteral("COD_EMPL");
        // Both columns are already the same one, so there is no second column to report.
        if (own == employee)
            return QString();
        // The columns made equal to the employee, grown until no term adds one.
        QStringList equal{employee};
        std::vector<std::pair<QString, QString>> equalities;
        for (const auto& [from, to] : Split(first, last, "AND"))
            if (const auto pair = EqualColumns(from, to))
                equalities.push_back(*pair);
        // Repeated because the terms may come in any order. For type A.TIP_DOCU and employee
        // F.COD_EMPL, with A = B before B = F, the first pass adds B, the second adds A and the
        // third adds nothing. It ends because each growth takes in one more of a finite set of
        // columns.
        for (bool grown = true; grown;) {
            grown = false;
            // Acts when exactly one side is known; with both or neither known the term adds
            // nothing in this pass.
            for (const auto& [left, right] : equalities)
                if (equal.contains(left) != equal.contains(right)) {
                    equal << (equal.contains(left) ? right : left);
                    grown = true;
                }
        }
        return equal.contains(own) ? own : QString();
    }

    std::size_t Closing(std::size_t open) const
    {
        // The first ")" at the same depth is the partner, as inner pairs lie deeper. An unclosed
        // one gives the token count, which no caller's last - 1 can equal.
        for (std::size_t k = open + 1; k < FTokens.size(); ++k)
            if (FTokens[k].Depth == FTokens[open].Depth && IsSymbol(k, ")"))
                return k;
        return FTokens.size();
    }

    // A reference, so the text must outlive the reader. The functions below use a temporary reader
    // within one expression, while their own argument still lives.
    const QString& FSql;
    std::vector<TCodeToken> FTokens;
};

} // namespace

std::optional<TGroupedShape> FindGroupedShape(const QString& sql)
{
    return TShapeReader(sql).Read();
}

std::optional<TDetailShape> FindDetailShape(const QString& sql)
{
    return TShapeReader(sql).ReadDetail();
}

} // namespace appserver
