/*
 * Writes one message with plain line breaks in the local encoding, then flushes so a failed write
 * shows at once.
 */
#include "HostOutput.h"

bool PrintLine(const QString& text, std::FILE* to)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const bool written = std::fprintf(to, "%s\n", plain.toLocal8Bit().constData()) >= 0;
    return std::fflush(to) == 0 && written && !std::ferror(to);
}
