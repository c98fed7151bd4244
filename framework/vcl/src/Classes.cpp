/*
 * Stores text as lines: Text ends every line with CR LF, the last included, and SetText splits at
 * CR, LF or CR LF.
 */
#include "vcl/Classes.h"

int TStringList::IndexOf(const QString& line) const
{
    for (int i = 0; i < FLines.size(); ++i)
        if (FLines.at(i).compare(line, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TStringList::Text() const
{
    QString text;
    for (const QString& line : FLines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

void TStringList::SetText(const QString& text)
{
    FLines.clear();
    int start = 0;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            FLines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            // "a\r\nb\n" gives "a" and "b": a closing line break adds no empty line, while "\n\n"
            // gives two empty ones.
            start = i + 1;
        }
    }
    if (start < n)
        FLines.append(text.mid(start));
}
