// The host's extra parameter line, as any bytes. Checks what the splitter promises: entries are
// trimmed pieces of the line, no visible character other than a removed quote is lost, a blank
// inside an entry comes from a quoted stretch, and the line left behind is the last entry that
// begins with AND.
#include "FuzzCheck.h"
#include "SepararParametros.h"
#include <ZentixProcesos/Ugnproce.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

// The visible characters of a text without its double quotes, sorted: what no split may lose.
QString Visible(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (!IsBlank(c) && c != QLatin1Char('"'))
            out += c;
    std::sort(out.begin(), out.end());
    return out;
}

bool StartsWithAnd(const QString& entry)
{
    return entry.size() >= 3 && entry.left(3).compare(QLatin1String("AND"), Qt::CaseInsensitive) == 0
        && entry.at(0).unicode() < 128 && entry.at(1).unicode() < 128 && entry.at(2).unicode() < 128;
}

// True when some occurrence of the entry in the line follows a double quote with nothing but
// blanks between them: the entry was read from a quoted stretch.
bool FollowsAQuote(const QString& line, const QString& entry)
{
    for (qsizetype at = line.indexOf(entry); at >= 0; at = line.indexOf(entry, at + 1)) {
        qsizetype k = at - 1;
        while (k >= 0 && IsBlank(line.at(k)))
            --k;
        if (k >= 0 && line.at(k) == QLatin1Char('"'))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString original = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString line = original;
    SepararParametros(line);

    FUZZ_CHECK(gSlParams != nullptr);
    QString joined;
    QString lastAnd;
    for (int i = 0; i < gSlParams->Count(); ++i) {
        const QString& entry = (*gSlParams)[i];
        if (!entry.isEmpty()) {
            FUZZ_CHECK(!IsBlank(entry.front()) && !IsBlank(entry.back()));
            FUZZ_CHECK(original.contains(entry));
        }
        if (entry.contains(QLatin1Char(' ')))
            FUZZ_CHECK(entry.contains(QLatin1Char('"')) || FollowsAQuote(original, entry));
        if (StartsWithAnd(entry))
            lastAnd = entry;
        joined += entry;
    }
    FUZZ_CHECK(Visible(joined) == Visible(original));
    FUZZ_CHECK(line == lastAnd);
    return 0;
}
