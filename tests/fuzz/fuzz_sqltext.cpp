// The SQL text helpers of the PostgreSQL backend. An even first byte hands the rest to them as
// text, and the result must be the text with some :NAME replaced by consistently numbered $n.
// An odd first byte builds a statement from pieces (words, parameters, casts, every kind of
// literal, quoted identifier and comment) whose right rewriting is known: exactly the parameter
// pieces change, and the statement count and blank checks must agree with the pieces.
#include "FuzzCheck.h"
#include <appserver/SqlText.h>
#include <cstddef>
#include <algorithm>
#include <cstdint>

using appserver::RewriteNamedParameters;
using appserver::TRewrittenSql;

namespace {

bool IsNameChar(QChar c)
{
    return c == QLatin1Char('_') || c.isLetterOrNumber();
}

bool IsAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Names are identifiers, distinct without regard to case.
void CheckNames(const QStringList& names)
{
    for (qsizetype k = 0; k < names.size(); ++k) {
        FUZZ_CHECK(!names[k].isEmpty());
        FUZZ_CHECK(names[k].at(0) == QLatin1Char('_') || names[k].at(0).isLetter());
        for (QChar c : names[k])
            FUZZ_CHECK(IsNameChar(c));
        for (qsizetype j = 0; j < k; ++j)
            FUZZ_CHECK(names[j].compare(names[k], Qt::CaseInsensitive) != 0);
    }
}

// The output is the input where some ":NAME" became "$k", NAME being Names[k - 1] without regard
// to case, numbers given in order of first use, and every name used. A blank may come before "$k"
// where it would otherwise join a word or '$'.
void CheckAgainstInput(const QString& in, const TRewrittenSql& out)
{
    qsizetype i = 0, o = 0;
    qsizetype highest = 0;
    while (i < in.size() || o < out.Sql.size()) {
        if (i < in.size() && o < out.Sql.size() && in[i] == out.Sql[o]) {
            ++i;
            ++o;
            continue;
        }
        FUZZ_CHECK(i < in.size() && in[i] == QLatin1Char(':'));
        if (o > 0 && o + 1 < out.Sql.size() && out.Sql[o] == QLatin1Char(' ') && out.Sql[o + 1] == QLatin1Char('$')
            && (IsNameChar(out.Sql[o - 1]) || out.Sql[o - 1] == QLatin1Char('$')))
            ++o;
        FUZZ_CHECK(o < out.Sql.size() && out.Sql[o] == QLatin1Char('$'));
        qsizetype end = i + 1;
        while (end < in.size() && IsNameChar(in[end]))
            ++end;
        const QString name = in.mid(i + 1, end - i - 1);
        qsizetype digits = o + 1;
        while (digits < out.Sql.size() && IsAsciiDigit(out.Sql[digits]))
            ++digits;
        bool ok = false;
        const qsizetype number = out.Sql.mid(o + 1, digits - o - 1).toLongLong(&ok);
        FUZZ_CHECK(ok && number >= 1 && number <= out.Names.size());
        FUZZ_CHECK(out.Names[number - 1].compare(name, Qt::CaseInsensitive) == 0);
        FUZZ_CHECK(number <= highest + 1);
        highest = std::max(highest, number);
        i = end;
        o = digits;
    }
    FUZZ_CHECK(highest == out.Names.size());
}

void CheckOtherHelpers(const QString& sql)
{
    const bool blank = appserver::OnlyBlanksAndComments(sql);
    if (appserver::FirstKeyword(sql).isEmpty())
        FUZZ_CHECK(blank);
    if (blank)
        FUZZ_CHECK(!appserver::HasSecondStatement(sql));
}

// Bytes read one at a time; past the end every byte reads as 0.
class TReader {
public:
    TReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool More() const { return FAt < FSize; }
    unsigned Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    unsigned Below(unsigned n) { return Byte() % n; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FAt = 0;
};

// Characters for contents: everything that could end or open something, and some letters.
const QString& ContentAlphabet()
{
    static const QString alphabet = QString::fromUtf8("aZ :x'\"$-\\\n\u00f1\u00c99;*/_E\t(");
    return alphabet;
}

QString Content(TReader& in, bool noNewLine, bool noCommentMarks)
{
    QString text;
    const unsigned length = in.Below(8);
    for (unsigned k = 0; k < length; ++k) {
        const QChar c = ContentAlphabet().at(in.Below(unsigned(ContentAlphabet().size())));
        if ((noNewLine && c == QLatin1Char('\n'))
            || (noCommentMarks && (c == QLatin1Char('*') || c == QLatin1Char('/'))))
            continue;
        text += c;
    }
    return text;
}

QString Name(TReader& in)
{
    static const QString first = QString::fromUtf8("aAbBzZ_\u00f1\u00d1\u00e9");
    static const QString rest = QString::fromUtf8("aAbBzZ_\u00f1\u00d1\u00e909");
    QString name = first.at(in.Below(unsigned(first.size())));
    const unsigned length = in.Below(4);
    for (unsigned k = 0; k < length; ++k)
        name += rest.at(in.Below(unsigned(rest.size())));
    return name;
}

QString BlockComment(TReader& in, int depth)
{
    QString text = QStringLiteral("/*") + Content(in, false, true);
    if (depth < 2 && in.Below(3) == 0)
        text += BlockComment(in, depth + 1) + Content(in, false, true);
    return text + QStringLiteral("*/");
}

struct TPiece {
    enum TKind { Code, Parameter, Comment } Kind;
    QString Text;
    QString Name; // of a parameter
};

TPiece NextPiece(TReader& in)
{
    switch (in.Below(11)) {
    case 0:
        return {TPiece::Code, Name(in), {}};
    case 1:
        return {TPiece::Code, QString::number(in.Byte()), {}};
    case 2: {
        const QString name = Name(in);
        return {TPiece::Parameter, QLatin1Char(':') + name, name};
    }
    case 3:
        return {TPiece::Code, QStringLiteral("::") + Name(in), {}};
    case 4: {
        QString body = Content(in, false, false);
        body.replace(QLatin1Char('\''), QStringLiteral("''"));
        return {TPiece::Code, QLatin1Char('\'') + body + QLatin1Char('\''), {}};
    }
    case 5: {
        const QString raw = Content(in, false, false);
        QString body;
        for (qsizetype k = 0; k < raw.size(); ++k) {
            if (raw[k] == QLatin1Char('\\') && k + 1 < raw.size()) {
                body += raw[k];
                body += raw[++k];
            } else if (raw[k] == QLatin1Char('\\')) {
                body += QStringLiteral("\\\\");
            } else if (raw[k] == QLatin1Char('\'')) {
                body += QStringLiteral("''");
            } else {
                body += raw[k];
            }
        }
        return {TPiece::Code, (in.Below(2) ? QStringLiteral("E'") : QStringLiteral("e'")) + body + QLatin1Char('\''), {}};
    }
    case 6: {
        QString body = Content(in, false, false);
        body.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        return {TPiece::Code, QLatin1Char('"') + body + QLatin1Char('"'), {}};
    }
    case 7: {
        const QString tag = in.Below(2) ? Name(in) : QString();
        const QString closer = QLatin1Char('$') + tag + QLatin1Char('$');
        QString body = Content(in, false, false);
        if ((body + closer).indexOf(closer) != body.size())
            body.remove(QLatin1Char('$'));
        return {TPiece::Code, closer + body + closer, {}};
    }
    case 8:
        return {TPiece::Comment, QStringLiteral("--") + Content(in, true, false) + QLatin1Char('\n'), {}};
    case 9:
        return {TPiece::Comment, BlockComment(in, 0), {}};
    default: {
        static const char* const kOperators[] = {"=", "<>", "<=", "+", "-", "*", "/", "||", "[", "]", "1:2", "%"};
        return {TPiece::Code, QLatin1String(kOperators[in.Below(12)]), {}};
    }
    }
}

// What goes between two pieces; none of it can join a piece into something else.
QString Glue(TReader& in)
{
    static const char* const kGlue[] = {" ", "\n", "(", ")", ",", "=", ";", " ; ", "\t"};
    return QLatin1String(kGlue[in.Below(9)]);
}

void Structured(TReader& in)
{
    QString sql;
    QString expected;
    QStringList names;
    // For the statement checks: is everything blank or comment, and what follows the first ';'.
    bool allBlank = true;
    bool seenSemicolon = false;
    bool secondStatement = false;
    auto note = [&](bool blank, bool semicolon) {
        if (seenSemicolon && !blank && !semicolon)
            secondStatement = true;
        if (!blank && !semicolon)
            allBlank = false;
        if (semicolon)
            seenSemicolon = true;
    };

    int count = 0;
    while (in.More() && count++ < 40) {
        if (!sql.isEmpty()) {
            const QString glue = Glue(in);
            sql += glue;
            expected += glue;
            for (QChar c : glue)
                note(c.isSpace(), c == QLatin1Char(';'));
        }
        const TPiece piece = NextPiece(in);
        sql += piece.Text;
        if (piece.Kind == TPiece::Parameter) {
            qsizetype number = -1;
            for (qsizetype k = 0; k < names.size(); ++k)
                if (names[k].compare(piece.Name, Qt::CaseInsensitive) == 0)
                    number = k;
            if (number < 0) {
                number = names.size();
                names.append(piece.Name);
            }
            expected += QLatin1Char('$') + QString::number(number + 1);
        } else {
            expected += piece.Text;
        }
        note(piece.Kind == TPiece::Comment, false);
    }

    const TRewrittenSql out = RewriteNamedParameters(sql);
    if (out.Sql != expected || out.Names != names)
        std::fprintf(stderr, "statement [%s]\nrewritten [%s]\nexpected  [%s]\n", qPrintable(sql), qPrintable(out.Sql),
                     qPrintable(expected));
    FUZZ_CHECK(out.Sql == expected);
    FUZZ_CHECK(out.Names == names);
    FUZZ_CHECK(appserver::OnlyBlanksAndComments(sql) == allBlank);
    FUZZ_CHECK(appserver::HasSecondStatement(sql) == secondStatement);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 1) {
        TReader in(data + 1, size - 1);
        Structured(in);
        return 0;
    }
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const TRewrittenSql out = RewriteNamedParameters(sql);
    CheckNames(out.Names);
    CheckAgainstInput(sql, out);
    // A second pass finds nothing more to number and changes nothing.
    const TRewrittenSql again = RewriteNamedParameters(out.Sql);
    FUZZ_CHECK(again.Names.isEmpty());
    FUZZ_CHECK(again.Sql == out.Sql);
    CheckOtherHelpers(sql);
    return 0;
}
