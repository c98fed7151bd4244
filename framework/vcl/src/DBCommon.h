#pragma once
// What the field and dataset units share inside the class library: value texts, the UTF-8 of a
// QString into a reused buffer, and the conversions between TDateTime and QDateTime.
#include "vcl/DateTime.h"
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringView>
#include <string>

namespace vcl::db {

// "Name: " of the object a message is about; empty when it has no name.
inline QString Prefix(const QObject* owner)
{
    const QString name = owner ? owner->objectName() : QString();
    return name.isEmpty() ? QString() : name + QStringLiteral(": ");
}

// UTF-16 to UTF-8 into a reused buffer, so a setter allocates nothing once the buffer has grown.
void AssignUtf8(std::string& out, QStringView text);
// A real as its shortest text, with the format's decimal separator.
QString FloatText(double value);
// Whether a real rounds to a 64-bit integer.
bool FitsInt64(double value);
TDateTime FromQDateTime(const QDateTime& dt);
QDateTime ToQDateTime(TDateTime value);

} // namespace vcl::db
