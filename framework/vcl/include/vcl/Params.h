/*
 * Keeps a statement's parameters, each pairing a declared type with a variant that is empty while
 * the parameter is null. The typed setters write both parts together, so type and value agree, and
 * the getters convert when reading. The list holds its parameters by value in one vector and
 * reaches them by position or by name.
 */
#pragma once
// Statement parameters bound by name.
#include "vcl/VclExport.h"
#include "vcl/DataPacket.h"
#include <QString>
#include <variant>
#include <vector>

enum class TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput };

class VCL_EXPORT TParam {
public:
    TParam() = default;
    TParam(QString name, TFieldType type, TParamType paramType = TParamType::ptInput)
        : FName(std::move(name)), FDataType(type), FParamType(paramType) {}

    const QString& Name() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    // Changes only the declared type; a value already held is not converted.
    void SetDataType(TFieldType type) { FDataType = type; }
    TParamType ParamType() const { return FParamType; }
    bool IsNull() const { return std::holds_alternative<std::monostate>(FValue); }
    // Makes the value null but keeps the declared type, so a cleared integer parameter still
    // reports ftInteger.
    void Clear() { FValue = std::monostate{}; }

    // Setters fix the parameter's type, as the class library's AsXxx properties do.
    void SetAsSmallInt(int value) { FDataType = TFieldType::ftSmallint; FValue = int64_t(int16_t(value)); }
    void SetAsInteger(int value) { FDataType = TFieldType::ftInteger; FValue = int64_t(value); }
    void SetAsLargeInt(int64_t value) { FDataType = TFieldType::ftLargeint; FValue = value; }
    void SetAsFloat(double value) { FDataType = TFieldType::ftFloat; FValue = value; }
    void SetAsDateTime(TDateTime value) { FDataType = TFieldType::ftDateTime; FValue = value; }
    void SetAsString(const QString& value) { FDataType = TFieldType::ftString; FValue = value; }
    void SetAsBoolean(bool value) { FDataType = TFieldType::ftBoolean; FValue = int64_t(value ? 1 : 0); }

    // Getters convert; a null reads as 0 or the empty text. EConvertError when the value does not fit.
    int64_t AsLargeInt() const;
    int AsInteger() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    QString AsString() const;

    // Copies type and value (not the name).
    void AssignValue(const TParam& other) { FDataType = other.FDataType; FValue = other.FValue; }

    const std::variant<std::monostate, int64_t, double, QString>& Value() const { return FValue; }

private:
    QString FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    TParamType FParamType = TParamType::ptInput;
    // Small, normal and large integers and booleans share int64_t, and floats and dates share
    // double, so FDataType is what tells them apart: true is held as 1 under ftBoolean.
    std::variant<std::monostate, int64_t, double, QString> FValue;
};

class VCL_EXPORT TParams {
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // at() throws std::out_of_range for a bad index, a negative one included, since it turns into
    // a huge unsigned number.
    TParam& operator[](int index) { return FItems.at(index); }
    const TParam& operator[](int index) const { return FItems.at(index); }
    TParam& CreateParam(TFieldType type, const QString& name, TParamType paramType = TParamType::ptInput);
    // Without regard to case; nullptr when absent.
    VCL_NO_EXPORT TParam* FindParam(const QString& name);
    const TParam* FindParam(const QString& name) const;
    // EDatabaseError when absent.
    TParam& ParamByName(const QString& name);
    const TParam& ParamByName(const QString& name) const;
    void Clear() { FItems.clear(); }
    // No bounds check here: index must lie in 0 to Count() - 1. Later items move down one place,
    // which invalidates references and iterators from that position on.
    void Delete(int index) { FItems.erase(FItems.begin() + index); }
    void Assign(const TParams& other) { FItems = other.FItems; }

    auto begin() { return FItems.begin(); }
    auto end() { return FItems.end(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<TParam> FItems;
};
