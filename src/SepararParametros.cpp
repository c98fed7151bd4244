#include "SepararParametros.h"
#include <ZentixProcesos/Ugnproce.h>
#include <vcl/SysUtils.h>

namespace {

bool IsTrimmed(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

// Entries are separated by blanks; an entry that starts with a double quote runs to the next quote
// and may hold blanks. A quote inside an unquoted entry keeps the blanks up to its closing quote in
// that entry, quotes included, so no character is lost. An unclosed quote takes the rest of the line.
void SepararParametros(QString& line)
{
    TStringList* list = NuevaListaDeParametros();
    const int n = line.size();
    int at = 0;
    while (true) {
        while (at < n && IsTrimmed(line.at(at)))
            ++at;
        if (at >= n)
            break;
        if (line.at(at) == QLatin1Char('"')) {
            const int close = line.indexOf(QLatin1Char('"'), at + 1);
            const int end = close < 0 ? n : close;
            list->Add(Trim(line.mid(at + 1, end - at - 1)));
            at = close < 0 ? n : close + 1;
            continue;
        }
        int end = at;
        bool quoted = false;
        while (end < n) {
            const QChar c = line.at(end);
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (c == QLatin1Char(' ') && !quoted)
                break;
            ++end;
        }
        list->Add(Trim(line.mid(at, end - at)));
        at = end;
    }

    QString chosen;
    for (int i = 0; i < list->Count(); ++i) {
        const QString& entry = (*list)[i];
        if (AsciiUpperCase(entry.left(3)) == QLatin1String("AND"))
            chosen = entry;
    }
    line = chosen;
}
