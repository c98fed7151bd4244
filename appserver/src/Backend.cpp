#include "Backend.h"
#include "PartRunner.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <algorithm>
#include <cmath>

namespace appserver {

QString ReadOnlyMessage(const QString& reason)
{
    return QStringLiteral("Solo se permiten consultas de lectura: %1.").arg(reason);
}

QString QueryTimeoutMessage(int seconds, const QString& where)
{
    return QStringLiteral("La consulta superó el tiempo límite de %1 (query-timeout) %2 y se detuvo. Si necesita más "
                          "tiempo, aumente el límite con la opción --query-timeout, la variable ZENTIX_QUERY_TIMEOUT o la "
                          "clave query-timeout del archivo de configuración, o acote la consulta con menos fechas o más condiciones.")
        .arg(seconds == 1 ? QStringLiteral("1 segundo") : QStringLiteral("%1 segundos").arg(seconds), where);
}

QString StoredValueRefusal(const QString& column, TStoredKind kind, const QString& employee, const QString& stored)
{
    const QString expected = kind == TStoredKind::Integer ? QStringLiteral("un número entero")
                             : kind == TStoredKind::Date  ? QStringLiteral("una fecha")
                                                          : QStringLiteral("un número");
    // A long text is shown by its start: enough to find it, not a page of it.
    constexpr qsizetype kShown = 60;
    const QString shown = stored.size() > kShown ? stored.left(kShown) + QStringLiteral("…") : stored;
    const QString row = employee.isEmpty() ? QString() : QStringLiteral(" para el empleado %1").arg(employee);
    return QStringLiteral("El valor guardado en %1%2 no es %3: «%4». Corrija el dato en la base de datos...")
        .arg(column.toUpper(), row, expected, shown);
}

QString SumBeyondDoubleRefusal(const QString& column, const QString& employee, const QString& conceptCode)
{
    QString row;
    if (!employee.isEmpty())
        row += QStringLiteral(" del empleado %1").arg(employee);
    if (!conceptCode.isEmpty())
        row += QStringLiteral(" en el concepto %1").arg(conceptCode);
    return QStringLiteral("La suma de %1%2 pasa del mayor número que se puede escribir (unos 1,8 × 10^308): "
                          "revise los valores guardados, que no pueden ser correctos...").arg(column.toUpper(), row);
}

namespace {

// The length of the well-formed UTF-8 sequence at `p` (overlong forms, surrogates and code points
// beyond U+10FFFF are not), or 0.
std::size_t SequenceLength(const unsigned char* p, std::size_t left)
{
    const unsigned char c = p[0];
    std::size_t n = 0;
    unsigned min = 0;
    unsigned code = 0;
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
        const std::size_t n = c == 0 ? 0 : SequenceLength(bytes + i, stored.size() - i);
        if (n == 0) {
            buffer += "\xEF\xBF\xBD";
            repaired = true;
            ++i;
        } else {
            buffer.append(stored.data() + i, n);
            i += n;
        }
    }
    return repaired || blob;
}

void TTextRepairs::Note(std::size_t column, const QString& columnName, const QString& employee, bool blob)
{
    if (FColumns.size() <= column)
        FColumns.resize(column + 1);
    TColumnRepairs& repairs = FColumns[column];
    if (repairs.Rows++ == 0) {
        repairs.Name = columnName.toUpper();
        repairs.FirstEmployee = employee;
    }
    repairs.Blob = repairs.Blob || blob;
}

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

namespace {

int CompareCells(const TColumnData& column, std::size_t a, std::size_t b)
{
    const bool nullA = column.IsNull(a);
    const bool nullB = column.IsNull(b);
    if (nullA || nullB)
        return nullA == nullB ? 0 : nullA ? -1 : 1;
    if (IsStringType(column.DataType)) {
        const int order = column.StringAt(a).compare(column.StringAt(b)); // bytes, as unsigned
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    if (IsIntegerType(column.DataType) || column.DataType == TFieldType::ftBoolean) {
        const int64_t x = column.IntAt(a), y = column.IntAt(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = column.FloatAt(a), y = column.FloatAt(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareRows(const TDataPacket& packet, std::size_t a, std::size_t b)
{
    for (const TColumnData& column : packet.Columns)
        if (const int order = CompareCells(column, a, b))
            return order;
    return 0;
}

void SortRows(TDataPacket& packet)
{
    const std::size_t rows = packet.RowCount();
    std::vector<std::size_t> order(rows);
    for (std::size_t row = 0; row < rows; ++row)
        order[row] = row;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return CompareRows(packet, a, b) < 0; });
    for (TColumnData& column : packet.Columns) {
        TColumnData sorted = column.EmptyCopy();
        sorted.Reserve(rows);
        for (const std::size_t row : order)
            sorted.AppendCellFrom(column, row);
        column = std::move(sorted);
    }
}

} // namespace

void OrderRowsByColumns(TDataPacket& packet)
{
    const std::size_t rows = packet.RowCount();
    bool ordered = true;
    for (std::size_t row = 1; row < rows && ordered; ++row)
        ordered = CompareRows(packet, row - 1, row) <= 0;
    if (!ordered)
        SortRows(packet);
}

void OrderRowsByColumns(TDataPacket& packet, const std::vector<std::size_t>& runStarts)
{
    const std::size_t rows = packet.RowCount();
    for (const std::size_t start : runStarts)
        if (start > 0 && start < rows && CompareRows(packet, start - 1, start) > 0) {
            SortRows(packet);
            return;
        }
}

QString EmployeeText(double code)
{
    if (std::isfinite(code) && std::abs(code) < 1e15 && code == std::trunc(code))
        return QString::number(qint64(code));
    return QString::number(code, 'g', 17);
}

int EmployeeColumn(const TDataPacket& packet) { return packet.IndexOf(QStringLiteral("COD_EMPL")); }

int ConceptColumn(const TDataPacket& packet) { return packet.IndexOf(QStringLiteral("COD_CONC")); }

std::unique_ptr<Backend> CreateBackend(const TConnectionSettings& settings)
{
    const QString protocol = Trim(settings.Protocol).toUpper();
    if (protocol.isEmpty() || protocol == QLatin1String("SQLITE"))
        return CreateSqliteBackend(settings);
    if (protocol == QLatin1String("POSTGRESQL"))
        return CreatePostgresBackend(settings);
    throw EDatabaseError(QStringLiteral("El protocolo de conexión \"%1\" no es válido; use SQLITE o POSTGRESQL.")
                             .arg(Trim(settings.Protocol).left(40)));
}

TReaderShare ShareConnections(const Backend& backend, std::size_t readers, std::size_t sides)
{
    const std::size_t cap = backend.ConnectionCap();
    if (cap == 0)
        return {readers, sides};
    // The main connection is held throughout: when it does not read, it takes a place of its own.
    const std::size_t room = backend.MainConnectionReads() ? cap : cap - 1;
    TReaderShare share;
    share.Readers = std::min(readers, room);
    share.SideConnections = std::min(sides, room - share.Readers);
    return share;
}

void ReadAsPlanned(const TPartPlan& plan, const TPartRunner& runner, std::size_t k,
                   const std::function<TDataPacketPtr(const TPartStatement&, TTextRepairs*)>& run)
{
    const auto readSide = [&](std::size_t side) {
        TDataPacketPtr packet;
        QString failure;
        try {
            packet = run(plan.SideStatements[side], nullptr);
        } catch (const EDatabaseError& e) {
            failure = e.Message();
        }
        plan.SideRead(side, packet, failure);
    };
    if (k >= plan.Readers) {
        readSide(k - plan.Readers);
        return;
    }
    // The side statements no connection was left for, dealt out to the readers in turn.
    for (std::size_t side = plan.SideConnections + k; side < plan.SideStatements.size() && !runner.Stopping(); side += plan.Readers)
        readSide(side);
    while (!runner.Stopping()) {
        std::optional<TNumberedPart> part = plan.NextPart();
        if (!part || runner.Stopping())
            return;
        TPartResult result;
        result.Packet = run(part->Statement, &result.Repairs);
        plan.PartRead(part->Index, result);
    }
}

} // namespace appserver
