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

// What a column's stored value should have been and was not.
enum class TStoredKind { Number, Integer, Date };

// The refusal of a stored value that is not of its column's kind: it names the column, the
// employee of the row when the result holds one (empty otherwise) and the value as stored.
QString StoredValueRefusal(const QString& column, TStoredKind kind, const QString& employee, const QString& stored);

// The refusal of a computed number (a sum) that no double holds: it names the column and, when the
// result holds them, the row's employee and concept.
QString SumBeyondDoubleRefusal(const QString& column, const QString& employee, const QString& conceptCode);

// The employee code of a row as the user knows it: 10000070, not 10000070.0 or 1.000007e+07.
QString EmployeeText(double code);

// The column of the result that names the row's employee, or -1.
int EmployeeColumn(const TDataPacket& packet);
// The column of the result that names the row's concept, or -1.
int ConceptColumn(const TDataPacket& packet);

} // namespace appserver
