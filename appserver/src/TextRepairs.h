#pragma once
// The texts a backend repairs as it reads them, told once per column in the result's notices.
#include "vcl/DataPacket.h"
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

// Texts read as they are stored unless they are no UTF-8, hold a NUL or were stored as a blob: then
// the bytes that cannot be read become U+FFFD (a NUL too, which would end the text for the file's
// readers) and the packet gets one notice per column, naming the field, the first employee and
// how many rows.
class TTextRepairs {
public:
    // The text to store for a cell: `stored` itself, or its repaired copy in `buffer`. `employee`
    // gives the row's employee, asked only when a repair is needed.
    template <typename Employee>
    std::string_view Check(std::string_view stored, bool blob, std::size_t column, const QString& columnName,
                           const Employee& employee, std::string& buffer)
    {
        if (!blob && IsPlainAscii(stored))
            return stored;
        if (!Repair(stored, blob, buffer))
            return stored;
        Note(column, columnName, employee(), blob);
        return buffer;
    }
    void AddNotices(TDataPacket& packet) const;
    // Adds the repairs of rows that come after these: the rows add up, the first employee stays.
    void Merge(const TTextRepairs& later);

private:
    static bool IsPlainAscii(std::string_view text)
    {
        for (const char c : text)
            if (static_cast<unsigned char>(c) - 1u >= 0x7Fu) // NUL or beyond ASCII
                return false;
        return true;
    }
    // The well-formed copy of `stored` in `buffer`; false when it needed none and was no blob.
    static bool Repair(std::string_view stored, bool blob, std::string& buffer);
    void Note(std::size_t column, const QString& columnName, const QString& employee, bool blob);

    struct TColumnRepairs {
        QString Name;
        QString FirstEmployee;
        std::size_t Rows = 0;
        bool Blob = false;
    };
    std::vector<TColumnRepairs> FColumns; // by column, once one needed a repair
};

} // namespace appserver
