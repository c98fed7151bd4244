#pragma once
// Where a PostgreSQL password may go, and what a refused connection means to the user. Pure text
// decisions, apart from the connection, so that each can be checked case by case.
#include "appserver/AppServerExport.h"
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

// The Spanish first half of the message of a connection libpq could not make, from its error text.
// `server` is the server as the user named it; `sslMode` the mode the connection asked for.
APPSERVER_EXPORT QString ConnectionFailureText(const QString& engine, const QString& server, const QString& alias, const QString& user,
                              const QString& sslMode);

// True when libpq's error text says the server refused the password or wanted one.
bool IsLoginRefusal(const QString& engine);

} // namespace appserver
