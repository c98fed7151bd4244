/*
 * Turns stored bytes into well-formed UTF-8 and gathers, per column index, what a notice about the
 * damaged ones has to say. Repair works on one value and records nothing itself; a finding enters
 * the tallies in FColumns only through Note. Merge adds the tallies of a later stretch of rows to
 * these, and AddNotices turns each column with a count into one Spanish notice on the packet.
 */
#include "TextRepairs.h"

namespace appserver {

namespace {

// The length of the well-formed UTF-8 sequence at `p` (overlong forms, surrogates and code points
// beyond U+10FFFF are not), or 0.
std::size_t SequenceLength(const unsigned char* p, std::size_t left)
{
    const unsigned char c = p[0];
    std::size_t n = 0;
    unsigned min = 0;
    unsigned code = 0;
    // C0 and C1 could only start overlong forms, so they are refused here; longer overlong forms
    // pass this step and fall to the check against min.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; code = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; code = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; code = c & 0x07; min = 0x10000; }
    else return 0;
    if (left < n)
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below min 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80
    // gives 0x110000, past the last code point.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

bool TTextRepairs::Repair(std::string_view stored, bool blob, std::string& buffer)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
    bool repaired = false;
    buffer.clear();
    for (std::size_t i = 0; i < stored.size();) {
        const unsigned char c = bytes[i];
        if (c >= 0x01 && c < 0x80) {
            buffer += char(c);
            ++i;
            continue;
        }
        // A zero byte is valid UTF-8 but is replaced as well.
        const std::size_t n = c == 0 ? 0 : SequenceLength(bytes + i, stored.size() - i);
        if (n == 0) {
            buffer += "\xEF\xBF\xBD";
            repaired = true;
            // Advances a single byte, so a good character right after a bad lead byte survives: E9
            // 6F becomes one U+FFFD and "o", while a cut-off E2 82 yields two U+FFFD.
            ++i;
        } else {
            buffer.append(stored.data() + i, n);
            i += n;
        }
    }
    // A blob counts even when its bytes are valid and buffer equals the input.
    return repaired || blob;
}

void TTextRepairs::Note(std::size_t column, const QString& columnName, const QString& employee, bool blob)
{
    if (FColumns.size() <= column)
        FColumns.resize(column + 1);
    TColumnRepairs& repairs = FColumns[column];
    // Rows counts calls, so a second call for the same row and column would count that row twice.
    if (repairs.Rows++ == 0) {
        repairs.Name = columnName.toUpper();
        repairs.FirstEmployee = employee;
    }
    repairs.Blob = repairs.Blob || blob;
}

// The order matters: where both sides have rows, the first employee kept is this object's, so
// `later` must hold the rows that follow.
void TTextRepairs::Merge(const TTextRepairs& later)
{
    if (FColumns.size() < later.FColumns.size())
        FColumns.resize(later.FColumns.size());
    for (std::size_t c = 0; c < later.FColumns.size(); ++c) {
        TColumnRepairs& repairs = FColumns[c];
        const TColumnRepairs& more = later.FColumns[c];
        if (more.Rows == 0)
            continue;
        if (repairs.Rows == 0) {
            repairs.Name = more.Name;
            repairs.FirstEmployee = more.FirstEmployee;
        }
        repairs.Rows += more.Rows;
        repairs.Blob = repairs.Blob || more.Blob;
    }
}

void TTextRepairs::AddNotices(TDataPacket& packet) const
{
    for (const TColumnRepairs& repairs : FColumns) {
        if (repairs.Rows == 0)
            continue;
        const QString where = repairs.FirstEmployee.isEmpty()
            ? QString()
            : QStringLiteral(" (%1 la del empleado %2)").arg(repairs.Rows == 1 ? QStringLiteral("es") : QStringLiteral("la primera,"),
                                                              repairs.FirstEmployee);
        const QString rows = repairs.Rows == 1 ? QStringLiteral("una fila") : QStringLiteral("%1 filas").arg(repairs.Rows);
        // The four texts go in through one arg call, so a "%1" inside a column name or employee is
        // not taken for a placeholder.
        packet.Notices.push_back(
            QStringLiteral("Aviso: el texto guardado en %1 no es texto UTF-8 válido%2 en %3%4; se muestra con «\uFFFD» en lugar de "
                           "lo que no se puede leer. Corrija el dato en la base de datos.")
                .arg(repairs.Name,
                     !repairs.Blob ? QString()
                     : repairs.Rows == 1 ? QStringLiteral(" (está guardado como valor binario)")
                                         : QStringLiteral(" (alguno está guardado como valor binario)"),
                     rows, where));
    }
}

} // namespace appserver
