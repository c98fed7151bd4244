#include "Backend.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"

namespace appserver {

QString ReadOnlyMessage(const QString& reason)
{
    return QStringLiteral("Solo se permiten consultas de lectura: %1.").arg(reason);
}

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
