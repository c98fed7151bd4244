/*
 * Converts a query parameter's stored value to the type a caller asks for, and looks parameters up
 * by name. A value holds a 64-bit integer, a double, a text or none of these; each accessor tests
 * for the alternatives in turn and falls back to zero or an empty string. Text goes through the
 * SysUtils parsers, so it follows the current format settings and raises their errors.
 */
#include "vcl/Params.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <cmath>
#include <limits>

int64_t TParam::AsLargeInt() const
{
    if (const auto* i = std::get_if<int64_t>(&FValue))
        return *i;
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (const auto* d = std::get_if<double>(&FValue))
        return static_cast<int64_t>(std::llround(*d));
    if (const auto* s = std::get_if<QString>(&FValue))
        return StrToInt64(*s);
    return 0;
}

int TParam::AsInteger() const
{
    // The range is checked while the value is still 64 bits wide; after the cast an excess could
    // no longer be detected.
    const int64_t value = AsLargeInt();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw EConvertError(QStringLiteral("El valor del parámetro '%1' no cabe en un entero").arg(FName));
    return static_cast<int>(value);
}

double TParam::AsFloat() const
{
    if (const auto* i = std::get_if<int64_t>(&FValue))
        return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&FValue))
        return *d;
    if (const auto* s = std::get_if<QString>(&FValue))
        return StrToFloat(*s);
    return 0;
}

TDateTime TParam::AsDateTime() const
{
    if (const auto* s = std::get_if<QString>(&FValue))
        return StrToDateTime(*s);
    // A number is taken directly as the date value, and a parameter without a value gives 0.
    return AsFloat();
}

QString TParam::AsString() const
{
    if (const auto* s = std::get_if<QString>(&FValue))
        return *s;
    if (const auto* i = std::get_if<int64_t>(&FValue))
        return QString::number(*i);
    // Seventeen significant digits are enough to read the same double back, at the price of
    // showing 0.1 as 0.10000000000000001.
    if (const auto* d = std::get_if<double>(&FValue))
        return IsDateTimeType(FDataType) ? DateTimeToStr(*d) : QString::number(*d, 'g', 17);
    return QString();
}

TParam& TParams::CreateParam(TFieldType type, const QString& name, TParamType paramType)
{
    FItems.emplace_back(name, type, paramType);
    return FItems.back();
}

TParam* TParams::FindParam(const QString& name)
{
    // Case is ignored, and among duplicate names the first one created is found.
    for (TParam& p : FItems)
        if (p.Name().compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const
{
    return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const QString& name)
{
    if (TParam* p = FindParam(name))
        return *p;
    throw EDatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
}

const TParam& TParams::ParamByName(const QString& name) const
{
    return const_cast<TParams*>(this)->ParamByName(name);
}
