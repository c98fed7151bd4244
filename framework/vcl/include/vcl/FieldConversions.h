#pragma once
// A typed text read as the value of a field type: the one reading of the class library, for the
// setters, the cursor's searches, the lookup dialog and the criteria builder.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include <QString>
#include <cstdint>

// A typed text read as a value of a field type, the one reading of the class library: integers
// and Boolean (true, t, 1, s, si, sí, y, yes / false, f, 0, n, no) give Int, Float and the
// date-time types give Float (a TDateTime, from ISO text or the short date format, or `dateFormat`
// when given), strings the text as it is.
struct VCL_EXPORT TTextValue {
    enum class TStatus : uint8_t { Ok, Invalid, OutOfRange };
    // OutOfRange: an integer beyond 64 bits (for Boolean, any other than 0 and 1), a number
    // beyond a double.
    TStatus Status = TStatus::Invalid;
    int64_t Int = 0;
    double Float = 0;
    QString Text;
    QString TypeName; // the kind of value the type wants, for messages: "entero", "lógico", ...
    bool Ok() const { return Status == TStatus::Ok; }
    // The conversion error in the field's words: "El valor 'x' del campo 'L' no es un valor entero válido".
    QString Error(const QString& text, const QString& fieldLabel) const;
};
VCL_EXPORT TTextValue ReadTextAs(TFieldType type, const QString& text, const QString& dateFormat = {});
