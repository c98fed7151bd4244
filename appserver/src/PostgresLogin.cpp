/*
 * Turns a server setting and libpq's own defaults into three things: the TLS mode for a PostgreSQL
 * connection, the name by which messages call the server, and the Spanish text for a failed
 * connection. EffectiveSslMode is the entry for the mode: it validates the setting, splits host
 * from port, gathers libpq's defaults and lets DecideSslMode choose. That choice rests on whether
 * every address libpq may use is on this machine; if not, libpq's weaker modes are raised.
 * NameServer works from the same defaults, and its result feeds ServerPhrase, ServerLabel and
 * ConnectionFailureText.
 */
#include "appserver/PostgresLogin.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <QFileInfo>
#include <QStringList>
#include <libpq-fe.h>
#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace appserver {
namespace {

// Positions in this list are compared by ChooseSslMode, and IsSslMode uses it as the set of
// accepted names. A mode put in the wrong place would change which one wins for a remote server.
const QStringList& SslModes()
{
    // Weakest first: the order tells which of two modes is stricter.
    static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                   QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    return modes;
}

// What the user can change, said once for every refusal that is about TLS.
const QString kChooseAnotherMode = QStringLiteral("o elija otro modo a propósito con la opción --sslmode, la variable "
                                                  "ZENTIX_PG_SSLMODE o la clave sslmode del archivo de configuración");

} // namespace

namespace {

// Judges one entry of a host list by its text alone, with no name lookup. Any host name other than
// localhost therefore counts as remote, even if it resolves to this machine.
bool IsLocalMember(const QString& host)
{
    const QString name = host.trimmed();
    // An empty host and one starting with a slash both make libpq use a Unix socket, which never
    // leaves the machine.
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

// libpq tries the hosts of a comma list in turn, so one remote member makes the whole list remote.
// An empty string splits into one empty member and counts as local.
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
    // Lists of different length cannot be paired, so both must be wholly local. A blank host list
    // is exempt, since the addresses then stand on their own.
    if (names.size() != addresses.size() && !(hosts.trimmed().isEmpty()))
        return IsLocalServer(hosts) && IsLocalServer(hostAddresses);
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString& address = addresses[i];
        if (!IsLocalMember(address.trimmed().isEmpty() && i < names.size() ? names[i] : address))
            return false;
    }
    return true;
}

// The match is exact and case-sensitive, so callers must trim and lowercase first, as
// EffectiveSslMode does.
bool IsSslMode(const QString& mode)
{
    return SslModes().contains(mode);
}

QString ChooseSslMode(const QString& hosts, const QString& hostAddresses, const QString& chosen, const QString& libpqDefault,
                      bool rootCertificate)
{
    if (!chosen.isEmpty())
        return chosen;
    // An empty result means that nothing is imposed and libpq's own mode stands.
    if (IsLocalTarget(hosts, hostAddresses))
        return {};
    const QString ours = rootCertificate ? QStringLiteral("verify-full") : QStringLiteral("require");
    // libpq's default can only tighten the result. Without a root certificate ours is require
    // (index 3), so verify-ca (4) is kept while prefer (2) gives way. An empty or unknown default
    // has index -1 and loses.
    return SslModes().indexOf(libpqDefault) > SslModes().indexOf(ours) ? libpqDefault : ours;
}

// Splits "host:port" or "[ipv6]:port"; without a port, Port stays empty. "[::1]:5433" gives Host
// "::1" and Port "5433".
TServerAddress SplitServer(const QString& server)
{
    const QString text = Trim(server);
    TServerAddress address{text, QString()};
    if (text.startsWith(QLatin1Char('['))) { // [ipv6]:port
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close > 0) {
            address.Host = text.mid(1, close - 1);
            if (text.mid(close + 1).startsWith(QLatin1Char(':')))
                address.Port = text.mid(close + 2);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        // Exactly one colon marks a port. A bare IPv6 address such as ::1 has more, so it stays
        // whole as the host.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        address.Host = text.left(colon);
        address.Port = text.mid(colon + 1);
    }
    if (!address.Port.isEmpty()) {
        bool ok = false;
        const int number = address.Port.toInt(&ok);
        // A port that is not a number, or is outside 1 to 65535, is refused here with the full
        // server text in the message, before any connection is tried.
        if (!ok || number < 1 || number > 65535)
            throw EDatabaseError(QStringLiteral("El puerto \"%1\" del servidor PostgreSQL \"%2\" no es válido.").arg(address.Port, text));
    }
    return address;
}

// PQconndefaults merges the service file, the environment and the built-in values. The raw
// variables are read as well, because only a comparison of the two shows where a merged value came
// from; NameServer and LibpqModeSource rely on this.
TLibpqDefaults ReadLibpqDefaults()
{
    TLibpqDefaults libpq;
    // A null result means libpq ran out of memory; the merged fields are then left unset and only
    // the variables below are filled.
    if (PQconninfoOption* defaults = PQconndefaults()) {
        for (PQconninfoOption* option = defaults; option->keyword; ++option) {
            if (!option->val)
                continue;
            const QString value = QString::fromUtf8(option->val);
            if (std::strcmp(option->keyword, "host") == 0)
                libpq.Host = value;
            else if (std::strcmp(option->keyword, "hostaddr") == 0)
                libpq.HostAddress = value;
            else if (std::strcmp(option->keyword, "sslmode") == 0)
                libpq.SslMode = value;
        }
        // The array and its strings belong to libpq. The values wanted were copied into QString
        // above, so nothing points into it after this call.
        PQconninfoFree(defaults);
    }
    libpq.PgHost = qEnvironmentVariable("PGHOST");
    libpq.PgHostAddress = qEnvironmentVariable("PGHOSTADDR");
    libpq.PgSslMode = qEnvironmentVariable("PGSSLMODE");
    libpq.Service = qEnvironmentVariable("PGSERVICE");
    libpq.ServiceFile = qEnvironmentVariable("PGSERVICEFILE");
    return libpq;
}

// The first source that applies wins: the explicit server, a host from the service file, PGHOST,
// PGHOSTADDR, then a service that named no host of its own.
TNamedServer NameServer(const QString& server, const TLibpqDefaults& libpq)
{
    TNamedServer named;
    const QString given = Trim(server);
    const QString file = libpq.ServiceFile.isEmpty() ? QStringLiteral("pg_service.conf") : libpq.ServiceFile;
    if (!given.isEmpty())
        return {TNamedServer::TFrom::Given, given, {}, {}};
    // What libpq's defaults hold beyond the variables came from the service file.
    const bool serviceNamesHost = !libpq.Service.isEmpty()
        && ((!libpq.Host.isEmpty() && libpq.Host != libpq.PgHost) || (!libpq.HostAddress.isEmpty() && libpq.HostAddress != libpq.PgHostAddress));
    // The service goes before the variables because libpq prefers its values. With PGHOST "a" and
    // a service that says "b", the merged host is "b", so naming PGHOST would point the user at
    // the wrong setting.
    if (serviceNamesHost)
        return {TNamedServer::TFrom::Service, libpq.Service, {}, file};
    if (!libpq.PgHost.isEmpty())
        return {TNamedServer::TFrom::Variable, libpq.PgHost, QStringLiteral("PGHOST"), {}};
    if (!libpq.PgHostAddress.isEmpty())
        return {TNamedServer::TFrom::Variable, libpq.PgHostAddress, QStringLiteral("PGHOSTADDR"), {}};
    if (!libpq.Service.isEmpty())
        return {TNamedServer::TFrom::Service, libpq.Service, {}, file};
    return named;
}

// The phrase carries no article, since the failure texts put "El", "el" or "del" before it. It
// also says which variable or file named the server, so the user knows what to change.
QString ServerPhrase(const TNamedServer& server)
{
    switch (server.From) {
    case TNamedServer::TFrom::Given: return QStringLiteral("servidor PostgreSQL \"%1\"").arg(server.Name);
    case TNamedServer::TFrom::Variable: return QStringLiteral("servidor PostgreSQL \"%1\" (%2)").arg(server.Name, server.Variable);
    case TNamedServer::TFrom::Service:
        return QStringLiteral("servidor PostgreSQL del servicio \"%1\" de %2").arg(server.Name, server.File);
    case TNamedServer::TFrom::LibpqDefault: break;
    }
    return QStringLiteral("servidor PostgreSQL por omisión de libpq (socket local)");
}

// Short counterpart of ServerPhrase, which leaves out the variable and the service file.
QString ServerLabel(const TNamedServer& server)
{
    switch (server.From) {
    case TNamedServer::TFrom::Given:
    case TNamedServer::TFrom::Variable: return server.Name;
    case TNamedServer::TFrom::Service: return QStringLiteral("servicio %1").arg(server.Name);
    case TNamedServer::TFrom::LibpqDefault: break;
    }
    return QStringLiteral("local");
}

namespace {

// Who gave libpq's mode when it is not libpq's built-in prefer; empty when it is.
QString LibpqModeSource(const TLibpqDefaults& libpq)
{
    if (libpq.SslMode.isEmpty())
        return {};
    // Tested before the built-in prefer, so a PGSSLMODE of prefer set by the user is still
    // credited. If a service overrides the variable, the two values differ and the service is
    // named below.
    if (!libpq.PgSslMode.isEmpty() && libpq.PgSslMode == libpq.SslMode)
        return QStringLiteral("PGSSLMODE");
    if (libpq.SslMode == QLatin1String("prefer"))
        return {};
    if (!libpq.Service.isEmpty())
        return QStringLiteral("servicio \"%1\" de %2")
            .arg(libpq.Service, libpq.ServiceFile.isEmpty() ? QStringLiteral("pg_service.conf") : libpq.ServiceFile);
    return QStringLiteral("libpq");
}

bool RootCertificateConfigured()
{
    // The variable counts as soon as it is not empty, without a look at the file. A wrong path
    // thus still leads to verify-full, and libpq's complaint about the root certificate file has
    // its own text in ConnectionFailureText.
    if (!qEnvironmentVariableIsEmpty("PGSSLROOTCERT"))
        return true;
    const QString home = qEnvironmentVariable("HOME");
    return !home.isEmpty() && QFileInfo::exists(home + QStringLiteral("/.postgresql/root.crt"));
}

// Ends the messages for an invalid mode and repeats the names in SslModes, so both must change
// together.
const QString kValidModes = QStringLiteral("use disable, allow, prefer, require, verify-ca o verify-full.");

} // namespace

// Does no reading or validation of its own: everything comes in as arguments, and chosen and
// variable must already be valid modes. Besides the mode, it records who decided and a reason in
// words.
TSslModeChoice DecideSslMode(const QString& host, const QString& chosen, const QString& variable, const TLibpqDefaults& libpq,
                             bool rootCertificate)
{
    TSslModeChoice choice;
    // An explicit choice beats every default, even a weak mode on a remote server, and the setting
    // beats the variable.
    if (!chosen.isEmpty() || !variable.isEmpty()) {
        choice.From = chosen.isEmpty() ? TSslModeChoice::TFrom::Variable : TSslModeChoice::TFrom::Chosen;
        choice.Requested = choice.Mode = chosen.isEmpty() ? variable : chosen;
        choice.Reason = chosen.isEmpty() ? QStringLiteral("ZENTIX_PG_SSLMODE") : QStringLiteral("elegido a propósito");
        return choice;
    }
    // The host falls back to libpq's, but libpq's hostaddr is used in both cases, so PGHOSTADDR
    // can make a named host local or remote.
    const QString hosts = host.isEmpty() ? libpq.Host : host;
    const QString source = LibpqModeSource(libpq);
    if (IsLocalTarget(hosts, libpq.HostAddress)) {
        choice.From = TSslModeChoice::TFrom::LocalDefault;
        // Requested stays empty here, unlike in the other branches, because no mode is imposed on
        // a local server. Mode only reports what libpq will use, which is prefer when it gave
        // none.
        choice.Mode = libpq.SslMode.isEmpty() ? QStringLiteral("prefer") : libpq.SslMode;
        choice.Reason = source.isEmpty() ? QStringLiteral("servidor local") : source + QStringLiteral(", servidor local");
        return choice;
    }
    const QString ours = rootCertificate ? QStringLiteral("verify-full") : QStringLiteral("require");
    choice.Requested = choice.Mode = ChooseSslMode(hosts, libpq.HostAddress, QString(), libpq.SslMode, rootCertificate);
    // A result other than ours can only be a stricter mode from libpq. PGSSLMODE=verify-ca without
    // a root certificate is credited to PGSSLMODE; PGSSLMODE=disable is raised to require and
    // reported as the remote default.
    if (choice.Mode != ours) {
        choice.From = TSslModeChoice::TFrom::Libpq;
        choice.Reason = (source.isEmpty() ? QStringLiteral("libpq") : source) + QStringLiteral(", servidor remoto");
    } else {
        choice.From = TSslModeChoice::TFrom::RemoteDefault;
        choice.Reason = rootCertificate ? QStringLiteral("por omisión para un servidor remoto")
                                        : QStringLiteral("por omisión para un servidor remoto sin certificado raíz configurado");
    }
    return choice;
}

TSslModeChoice EffectiveSslMode(const TConnectionSettings& settings)
{
    const QString chosen = Trim(settings.SslMode).toLower();
    if (!chosen.isEmpty() && !IsSslMode(chosen))
        throw EDatabaseError(QStringLiteral("El modo de TLS \"%1\" no es válido; %2").arg(chosen.left(40), kValidModes));
    // The variable is read only when the setting is blank, so a bad value in it cannot block a
    // connection that has a valid explicit mode.
    const QString variable = chosen.isEmpty() ? Trim(qEnvironmentVariable("ZENTIX_PG_SSLMODE")).toLower() : QString();
    if (!variable.isEmpty() && !IsSslMode(variable))
        throw EDatabaseError(QStringLiteral("El modo de TLS \"%1\" de ZENTIX_PG_SSLMODE no es válido; %2").arg(variable.left(40), kValidModes));
    return DecideSslMode(SplitServer(settings.Server).Host, chosen, variable, ReadLibpqDefaults(), RootCertificateConfigured());
}

// Recognises the English wording of the server and libpq; a translated message does not match. A
// missing password counts as a refusal here, although ConnectionFailureText words it separately.
bool IsLoginRefusal(const QString& engine)
{
    return engine.contains(QLatin1String("password authentication failed")) || engine.contains(QLatin1String("no password supplied"));
}

// The first match wins, so the order of the tests is part of the result. TLS failures come before
// noPasswordGiven, which otherwise settles the answer whatever engine says.
QString ConnectionFailureText(const QString& engine, const TNamedServer& named, const QString& alias, const QString& user,
                              const QString& sslMode, bool noPasswordGiven)
{
    const QString server = ServerPhrase(named);
    if (engine.contains(QLatin1String("does not support SSL")))
        return QStringLiteral("El %1 no ofrece conexiones cifradas (TLS) y la conexión las exige "
                              "(modo %2), para que la contraseña no viaje sin cifrar. Active TLS en el servidor "
                              "(ssl = on en postgresql.conf), %3 (disable, si la red es de confianza)")
            .arg(server, sslMode, kChooseAnotherMode);
    if (engine.contains(QLatin1String("root certificate file")))
        return QStringLiteral("Falta el certificado raíz con el que comprobar el %1 (modo %2). "
                              "Póngalo en ~/.postgresql/root.crt o indique su ruta en PGSSLROOTCERT, %3")
            .arg(server, sslMode, kChooseAnotherMode);
    // The name is compared only under verify-full, which is why verify-ca is offered as the way to
    // keep the authority check.
    if (engine.contains(QLatin1String("does not match host name")))
        return QStringLiteral("El certificado del %1 no es de ese nombre de equipo. Conéctese con el "
                              "nombre que figura en el certificado, %2 (verify-ca comprueba la autoridad, no el nombre)")
            .arg(server, kChooseAnotherMode);
    if (engine.contains(QLatin1String("certificate verify failed")))
        return QStringLiteral("No se pudo comprobar el certificado del %1: no lo firmó una autoridad "
                              "de confianza. Ponga el certificado raíz de esa autoridad en ~/.postgresql/root.crt o indique "
                              "su ruta en PGSSLROOTCERT, %2")
            .arg(server, kChooseAnotherMode);
    // Asked for a password that nobody gave: nothing was refused, and the user needs to know
    // where one goes.
    if (noPasswordGiven || engine.contains(QLatin1String("no password supplied")))
        return QStringLiteral("El %1 pide una contraseña para el usuario \"%2\" y no se dio ninguna. Póngala en la variable "
                              "ZENTIX_PASSWORD o PGPASSWORD o en el archivo ~/.pgpass, o ejecute el modo por lotes desde "
                              "una terminal, que la pide al empezar; en la ventana la pide el diálogo de inicio de sesión")
            .arg(server, user);
    if (IsLoginRefusal(engine))
        return QStringLiteral("El %1 rechazó el usuario o la contraseña de \"%2\"").arg(server, user);
    // Both fragments are required because "does not exist" alone also appears for other things,
    // such as an unknown role.
    if (engine.contains(QLatin1String("does not exist")) && engine.contains(QLatin1String("database")))
        return QStringLiteral("No existe la base de datos \"%1\" en el %2").arg(alias, server);
    // No listener: refused on TCP, no socket file where libpq looks for a local one.
    if (engine.contains(QLatin1String("Connection refused")) || engine.contains(QLatin1String("timeout"))
        || (engine.contains(QLatin1String("on socket")) && engine.contains(QLatin1String("No such file or directory"))))
        return QStringLiteral("El %1 no responde; compruebe que esté en marcha y acepte conexiones").arg(server);
    // Reached when no known fragment matched; the text names server, database and user but does
    // not include the engine's own message.
    return QStringLiteral("No se pudo conectar con el %1 (base de datos \"%2\", usuario \"%3\")").arg(server, alias, user);
}

} // namespace appserver
