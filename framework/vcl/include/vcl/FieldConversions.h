#pragma once
// A typed text read as the value of a field type: the one reading of the class library, for the
// setters, the cursor's searches and the lookup's searches; and the criteria's reading, which also
// takes numbers as the screen writes them.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include <QString>
#include <cstdint>

// A typed text read as a value of a field type, the one reading of the class library: integers
// and Boolean (true, t, 1, s, si, sí, y, yes / false, f, 0, n, no) give Int, Float and the
// date-time types give Float (a TDateTime, from ISO text or the short date format, or `dateFormat`
// when given), strings the text as it is.
struct VCL_EXPORT TTextValue {
    enum class TStatus : uint8_t { Ok, Invalid, OutOfRange, Ambiguous };
    // OutOfRange: an integer beyond 64 bits (for Boolean, any other than 0 and 1), a number
    // beyond a double. Ambiguous (ReadCriterionAs only): "1.000", a thousand or one.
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

// A criterion's value, typed as the screen shows amounts: for a number field, a decimal comma with
// thousands dots ("1.234.567,89", "1000000,5", "-12,5", "0,5": dots only between groups of three,
// the first group of one to three digits not starting with 0), or ReadTextAs's reading with
// several thousands dots allowed ("2.500.000"). One dot before three digits and no comma
// ("1.000", "-2.500") is Ambiguous for a float field; an integer field has no decimals, so there
// its dots are thousands and a comma makes the value Invalid. Other types read as ReadTextAs.
VCL_EXPORT TTextValue ReadCriterionAs(TFieldType type, const QString& text, const QString& dateFormat = {});
