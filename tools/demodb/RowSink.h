#pragma once
// What the generator hands to a backend: one table at a time, rows of typed fields.
#include <cstdint>
#include <span>
#include <string_view>

namespace demodb {

struct Field {
    enum class Kind : uint8_t { Null, Integer, Fixed2, Text, Stamp };
    Kind kind = Kind::Null;
    // Integer: the value; Fixed2: hundredths (money and quantities with two decimals); Stamp: seconds.
    int64_t number = 0;
    std::string_view text;

    static Field Null() { return {}; }
    static Field Int(int64_t v) { return {Kind::Integer, v, {}}; }
    static Field Hundredths(int64_t v) { return {Kind::Fixed2, v, {}}; }
    static Field Str(std::string_view v) { return {Kind::Text, 0, v}; }
    static Field Time(int64_t seconds) { return {Kind::Stamp, seconds, {}}; }
};

class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void BeginTable(std::string_view table, std::span<const std::string_view> columns) = 0;
    virtual void Row(std::span<const Field> fields) = 0;
    virtual void EndTable() = 0;
};

} // namespace demodb
