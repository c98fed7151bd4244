#pragma once
// Where a PostgreSQL password may go, and what a refused connection means to the user. Text
// decisions kept apart from the connection, so that each can be checked case by case, and the
// one look at what libpq would take from its own variables and service file.
#include "appserver/AppServerExport.h"
#include "vcl/AppServer.h"
#include <QString>

namespace appserver {

// A server on this machine: a socket folder (a host that starts with "/"), "localhost", an address
// of 127.0.0.0/8 or ::1 (IPv4-mapped too). An empty host is libpq's default, the local socket. A
// list of hosts in libpq's comma-separated form is local only when every member is: libpq moves on
// to the next member when one fails, and has one TLS mode for them all.
bool IsLocalServer(const QString& host);

// Whether every server a connection may reach is on this machine: libpq connects to each member's
// address (hostaddr) when it has one, else to its host. Lists of different lengths (which libpq
// refuses) count as local only when every member of both is.
APPSERVER_EXPORT bool IsLocalTarget(const QString& hosts, const QString& hostAddresses);

// One of libpq's modes: disable, allow, prefer, require, verify-ca, verify-full.
APPSERVER_EXPORT bool IsSslMode(const QString& mode);

// The sslmode to connect with. A mode chosen on purpose (--sslmode, ZENTIX_PG_SSLMODE) is taken as
// it is. A target on this machine (IsLocalTarget) is left to libpq (empty). Any other gets TLS:
// verify-full when a root certificate is configured, else require; a stricter mode that libpq's
// own settings (PGSSLMODE, a service file) give is kept.
APPSERVER_EXPORT QString ChooseSslMode(const QString& hosts, const QString& hostAddresses, const QString& chosen,
                                       const QString& libpqDefault, bool rootCertificate);

// The host and port of a server as the user writes it: host, host:port, [ipv6]:port, or a list
// of hosts in libpq's form. EDatabaseError naming it when the port is no port.
struct TServerAddress {
    QString Host;
    QString Port;
};
APPSERVER_EXPORT TServerAddress SplitServer(const QString& server);

// What libpq fills in for what a connection leaves out, from its variables and service file
// (PQconndefaults: the service file's values over the variables'), and those variables as set.
struct TLibpqDefaults {
    QString Host, HostAddress, SslMode; // as libpq's defaults give them
    QString PgHost, PgHostAddress, PgSslMode, Service, ServiceFile; // the variables
};
APPSERVER_EXPORT TLibpqDefaults ReadLibpqDefaults();

// The server as the user named it: the --server text, else the service whose file names a host,
// else PGHOST (or PGHOSTADDR), else a service that names none, else libpq's own default, the
// local socket. libpq takes a service file's host over PGHOST.
struct TNamedServer {
    enum class TFrom { Given, Variable, Service, LibpqDefault };
    TFrom From = TFrom::LibpqDefault;
    QString Name;     // the text given, the variable's value, or the service's name
    QString Variable; // for Variable: PGHOST or PGHOSTADDR
    QString File;     // for Service: the service file, as PGSERVICEFILE names it, else pg_service.conf
};
APPSERVER_EXPORT TNamedServer NameServer(const QString& server, const TLibpqDefaults& libpq);
// The server in a message, without its article: servidor PostgreSQL "db:5432", servidor
// PostgreSQL "db" (PGHOST), servidor PostgreSQL del servicio "nomina" de pg_service.conf,
// servidor PostgreSQL por omisión de libpq (socket local).
APPSERVER_EXPORT QString ServerPhrase(const TNamedServer& server);
// The server as a login dialog shows it: the name given, "servicio nomina", or "local".
APPSERVER_EXPORT QString ServerLabel(const TNamedServer& server);

// The TLS mode a connection runs under and why, as the connection decides it.
struct TSslModeChoice {
    enum class TFrom {
        Chosen,        // the settings' SslMode (--sslmode, its variable or a settings file)
        Variable,      // ZENTIX_PG_SSLMODE alone, as a run that does not fill the settings sets it
        Libpq,         // PGSSLMODE or a service file, stricter than ours for a remote server
        RemoteDefault, // ours for a server of another machine
        LocalDefault,  // left to libpq for a server on this machine
    };
    TFrom From = TFrom::LocalDefault;
    QString Requested; // what the connection asks libpq for; empty when it leaves it to libpq
    QString Mode;      // the mode libpq then uses: never empty
    QString Reason;    // in Spanish, for a log: "por omisión para un servidor remoto", "servidor local"...
};
// `host` is the settings' host part (empty: libpq's); `chosen` the settings' mode and `variable`
// ZENTIX_PG_SSLMODE, both checked and in lower case.
APPSERVER_EXPORT TSslModeChoice DecideSslMode(const QString& host, const QString& chosen, const QString& variable,
                                              const TLibpqDefaults& libpq, bool rootCertificate);
// The mode a connection with these settings uses, with this process's environment, libpq's
// defaults and root certificate: what the backend connects with, and what the log and the
// check say. EDatabaseError for a mode that is none of libpq's or a server whose port is none.
APPSERVER_EXPORT TSslModeChoice EffectiveSslMode(const TConnectionSettings& settings);

// The Spanish first half of the message of a connection libpq could not make, from its error text.
// `sslMode` is the mode the connection asked for; `noPasswordGiven` says that the server asked for
// a password and there was none (PQconnectionNeedsPassword).
APPSERVER_EXPORT QString ConnectionFailureText(const QString& engine, const TNamedServer& server, const QString& alias,
                                               const QString& user, const QString& sslMode, bool noPasswordGiven = false);

// True when libpq's error text says the server refused the password or wanted one.
bool IsLoginRefusal(const QString& engine);

} // namespace appserver
