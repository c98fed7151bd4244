/*
 * Raises EAbort, which ReportException swallows, and words the out-of-memory message.
 */
#include "vcl/Exceptions.h"

void Abort()
{
    throw EAbort();
}

QString OutOfMemoryMessage()
{
    return QStringLiteral("Memoria insuficiente para completar la operación...");
}
