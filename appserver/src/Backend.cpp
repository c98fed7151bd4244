/*
 * Picks the database engine for a connection, puts result packets into one fixed row order and
 * builds the Spanish refusal texts for failed statements and bad values. Ordering rests on a
 * three-way comparison of cells, applied column by column to rows; the two public ordering
 * functions look for a row out of place first and fall back to one shared sort. Nothing here keeps
 * state between calls, and the packet passed in is reordered in place.
 */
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
    // Both values go into one arg call, so a percent mark inside `where` is not taken for a
    // placeholder.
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
    // A text of 61 characters shows its first 60 and the ellipsis; one of exactly 60 is shown
    // whole.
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

int CompareCells(const TColumnData& column, std::size_t a, std::size_t b)
{
    const bool nullA = column.IsNull(a);
    const bool nullB = column.IsNull(b);
    // Two nulls count as equal, so the next column decides between their rows.
    if (nullA || nullB)
        return nullA == nullB ? 0 : nullA ? -1 : 1;
    if (IsStringType(column.DataType)) {
        const int order = column.StringAt(a).compare(column.StringAt(b)); // bytes, as unsigned
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    // Integers are compared as int64_t: as doubles, neighbours beyond 2^53 could look equal.
    if (IsIntegerType(column.DataType) || column.DataType == TFieldType::ftBoolean) {
        const int64_t x = column.IntAt(a), y = column.IntAt(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = column.FloatAt(a), y = column.FloatAt(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

int CompareRows(const TDataPacket& packet, std::size_t a, std::size_t b)
{
    // The first column that differs decides: (1, 5) comes after (1, 3) through the second. Rows
    // equal in every column give 0.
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
    // Only row numbers are sorted, since the cells lie in separate columns: values 30, 10, 20 give
    // the order 1, 2, 0. Every comparison ends before any column is replaced.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return CompareRows(packet, a, b) < 0; });
    for (TColumnData& column : packet.Columns) {
        // Built aside because `order` refers to the old positions; writing in place would
        // overwrite cells still to be copied.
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
    // Equal neighbours pass, and the scan ends at the first pair out of order. With no rows or
    // one, nothing is compared.
    for (std::size_t row = 1; row < rows && ordered; ++row)
        ordered = CompareRows(packet, row - 1, row) <= 0;
    if (!ordered)
        SortRows(packet);
}

void OrderRowsByColumns(TDataPacket& packet, const std::vector<std::size_t>& runStarts)
{
    const std::size_t rows = packet.RowCount();
    // Runs of 3, 0 and 2 rows start at 0, 3 and 3, so only rows 2 and 3 are compared. A start
    // equal to the row count belongs to an empty last run. Disorder inside a run goes unnoticed
    // here.
    for (const std::size_t start : runStarts)
        if (start > 0 && start < rows && CompareRows(packet, start - 1, start) > 0) {
            SortRows(packet);
            return;
        }
}

QString EmployeeText(double code)
{
    // Below 1e15 a double holds whole numbers exactly and the cast to qint64 cannot overflow;
    // infinities and NaN are kept from it.
    if (std::isfinite(code) && std::abs(code) < 1e15 && code == std::trunc(code))
        return QString::number(qint64(code));
    // Seventeen significant digits tell any two different doubles apart.
    return QString::number(code, 'g', 17);
}

int EmployeeColumn(const TDataPacket& packet) { return packet.IndexOf(QStringLiteral("COD_EMPL")); }

int ConceptColumn(const TDataPacket& packet) { return packet.IndexOf(QStringLiteral("COD_CONC")); }

std::unique_ptr<Backend> CreateBackend(const TConnectionSettings& settings)
{
    // Case and surrounding blanks don't matter, and a blank protocol means SQLite.
    const QString protocol = Trim(settings.Protocol).toUpper();
    if (protocol.isEmpty() || protocol == QLatin1String("SQLITE"))
        return CreateSqliteBackend(settings);
    if (protocol == QLatin1String("POSTGRESQL"))
        return CreatePostgresBackend(settings);
    throw EDatabaseError(QStringLiteral("El protocolo de conexión \"%1\" no es válido; use SQLITE o POSTGRESQL.")
                             .arg(Trim(settings.Protocol).left(40)));
}

} // namespace appserver
