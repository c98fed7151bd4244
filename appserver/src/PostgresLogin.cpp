#include "appserver/PostgresLogin.h"
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace appserver {
namespace {

const QStringList& SslModes()
{
    // Weakest first: the order tells which of two modes is stricter.
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                   QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

// What the user can change, said once for every refusal that is about TLS.
const QString kChooseAnotherMode = QStringLiteral("o elija otro modo a propósito con la opción --sslmode o la variable ZENTIX_PG_SSLMODE");

} // namespace

namespace {

bool IsLocalMember(const QString& host)
{
    const QString name = host.trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = name.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

} // namespace

bool IsLocalServer(const QString& host)
{
    const QStringList members = host.split(QLatin1Char(','));
    return std::all_of(members.begin(), members.end(), IsLocalMember);
}

bool IsLocalTarget(const QString& hosts, const QString& hostAddresses)
{
    if (hostAddresses.trimmed().isEmpty())
        return IsLocalServer(hosts);
    const QStringList names = hosts.split(QLatin1Char(','));
    const QStringList addresses = hostAddresses.split(QLatin1Char(','));
    if (names.size() != addresses.size() && !(hosts.trimmed().isEmpty()))
        return IsLocalServer(hosts) && IsLocalServer(hostAddresses);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString& address = addresses[i];
        if (!IsLocalMember(address.trimmed().isEmpty() && i < names.size() ? names[i] : address))
            return false;
    }
    return true;
}

bool IsSslMode(const QString& mode)
{
    return SslModes().contains(mode);
}

QString ChooseSslMode(const QString& hosts, const QString& hostAddresses, const QString& chosen, const QString& libpqDefault,
                      bool rootCertificate)
{
    if (!chosen.isEmpty())
        return chosen;
    if (IsLocalTarget(hosts, hostAddresses))
        return {};
    const QString ours = rootCertificate ? QStringLiteral("verify-full") : QStringLiteral("require");
    return SslModes().indexOf(libpqDefault) > SslModes().indexOf(ours) ? libpqDefault : ours;
}

bool IsLoginRefusal(const QString& engine)
{
    return engine.contains(QLatin1String("password authentication failed")) || engine.contains(QLatin1String("no password supplied"));
}

QString ConnectionFailureText(const QString& engine, const QString& server, const QString& alias, const QString& user,
                              const QString& sslMode)
{
    if (engine.contains(QLatin1String("does not support SSL")))
        return QStringLiteral("El servidor PostgreSQL \"%1\" no ofrece conexiones cifradas (TLS) y la conexión las exige "
                              "(modo %2), para que la contraseña no viaje sin cifrar. Active TLS en el servidor "
                              "(ssl = on en postgresql.conf), %3 (disable, si la red es de confianza)")
            .arg(server, sslMode, kChooseAnotherMode);
    if (engine.contains(QLatin1String("root certificate file")))
        return QStringLiteral("Falta el certificado raíz con el que comprobar el servidor PostgreSQL \"%1\" (modo %2). "
                              "Póngalo en ~/.postgresql/root.crt o indique su ruta en PGSSLROOTCERT, %3")
            .arg(server, sslMode, kChooseAnotherMode);
    if (engine.contains(QLatin1String("does not match host name")))
        return QStringLiteral("El certificado del servidor PostgreSQL \"%1\" no es de ese nombre de equipo. Conéctese con el "
                              "nombre que figura en el certificado, %2 (verify-ca comprueba la autoridad, no el nombre)")
            .arg(server, kChooseAnotherMode);
    if (engine.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral("No se pudo comprobar el certificado del servidor PostgreSQL \"%1\": no lo firmó una autoridad "
                              "de confianza. Ponga el certificado raíz de esa autoridad en ~/.postgresql/root.crt o indique "
                              "su ruta en PGSSLROOTCERT, %2")
            .arg(server, kChooseAnotherMode);
    if (IsLoginRefusal(engine))
        return QStringLiteral("El servidor PostgreSQL \"%1\" rechazó el usuario o la contraseña de \"%2\"").arg(server, user);
    if (engine.contains(QLatin1String("does not exist")) && engine.contains(QLatin1String("database")))
        return QStringLiteral("No existe la base de datos \"%1\" en el servidor PostgreSQL \"%2\"").arg(alias, server);
    if (engine.contains(QLatin1String("Connection refused")) || engine.contains(QLatin1String("timeout")))
        return QStringLiteral("El servidor PostgreSQL \"%1\" no responde; compruebe que esté en marcha y acepte conexiones").arg(server);
    return QStringLiteral("No se pudo conectar con el servidor PostgreSQL \"%1\" (base de datos \"%2\", usuario \"%3\")")
        .arg(server, alias, user);
}

} // namespace appserver
