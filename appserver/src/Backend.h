#pragma once
// One engine behind the application server: runs one read-only statement with its parameters
// bound by name and returns the whole result. The connection opens at the first query.
#include "vcl/AppServer.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <QString>
#include <memory>

namespace appserver {

class Backend {
public:
    virtual ~Backend() = default;
    virtual TDataPacketPtr Query(const QString& sql, const TParams& params) = 0;
};

// Chooses the engine by Settings.Protocol; EDatabaseError for an unknown protocol. Does not connect.
std::unique_ptr<Backend> CreateBackend(const TConnectionSettings& settings);

std::unique_ptr<Backend> CreateSqliteBackend(const TConnectionSettings& settings);
std::unique_ptr<Backend> CreatePostgresBackend(const TConnectionSettings& settings);

// The common prefix of every refusal of a statement that is not a plain read.
QString ReadOnlyMessage(const QString& reason);

} // namespace appserver
