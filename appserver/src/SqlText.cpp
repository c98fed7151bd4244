#include "appserver/SqlText.h"
#include <vector>

namespace appserver {
namespace {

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
            j += 2;
        } else if (s[j] == quote) {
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
    const QChar c = s[i];
    const QChar next = i + 1 < n ? s[i + 1] : QChar();
    const bool afterIdent = i > 0 && IsIdentChar(s[i - 1]);

    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        qsizetype j = i + 2;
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
    if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && next == QLatin1Char('\'') && !afterIdent)
        return QuotedEnd(s, i + 2, QLatin1Char('\''), true);
    if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
        return QuotedEnd(s, i + 1, c, false);
    if (c == QLatin1Char('$') && !afterIdent) {
        const qsizetype tagLength = DollarTagLength(s, i);
        if (tagLength == 0)
            return i;
        const QStringView tag = QStringView(s).mid(i, tagLength);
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
    std::vector<bool> parentheses; // one per open parenthesis: whether it opened a rewritten call
    calls = 0;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype skipped = SkipNonCode(sql, i);
        if (skipped != i) {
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
            const bool qualified = i > 0 && sql[i - 1] == QLatin1Char('.');
            if (!qualified && word.compare(name, Qt::CaseInsensitive) == 0) {
                const qsizetype k = SkipBlanksAndComments(sql, j);
                if (k < n && sql[k] == QLatin1Char('(')) {
                    result.append(open);
                    parentheses.push_back(true);
                    ++calls;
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
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                result.Sql.append(QLatin1String("::"));
                i += 2;
                continue;
            }
            if (i + 1 < n && IsIdentStart(sql[i + 1])) {
                qsizetype j = i + 1;
                while (j < n && (sql[j] == QLatin1Char('_') || sql[j].isLetterOrNumber()))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1);
                qsizetype number = -1;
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
    qsizetype i = SkipBlanksAndComments(sql, 0);
    if (i >= n)
        return QString();
    if (sql[i] == QLatin1Char('('))
        return QStringLiteral("(");
    qsizetype j = i;
    while (j < n && IsIdentChar(sql[j]))
        ++j;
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
