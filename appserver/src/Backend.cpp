#include "Backend.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <cmath>

namespace appserver {

QString ReadOnlyMessage(const QString& reason)
{
    return QStringLiteral("Solo se permiten consultas de lectura: %1.").arg(reason);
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

} // namespace appserver
