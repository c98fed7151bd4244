#pragma once
// One engine behind the application server: runs one read-only statement with its parameters
// bound by name and returns the whole result. The connection opens at the first query.
#include "vcl/AppServer.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace appserver {

struct TPartPlan;

class Backend {
public:
    virtual ~Backend() = default;
    virtual TDataPacketPtr Query(const QString& sql, const TParams& params) = 0;

    // Runs the plan's parts on its readers, each a connection and a thread of its own that takes
    // the next part when done with its last, and each side statement on a connection of its own,
    // all of them reading one state of the database; the plan's consumer runs on the calling
    // thread meanwhile. False, with nothing read, when such a session cannot be had now (the
    // caller then runs its statement whole); a part's failure is raised here as the statement
    // alone would raise it, once every reader has ended.
    virtual bool QueryParts(const TPartPlan& plan) = 0;

    // What follows a text column in a comparison so that it orders texts by their bytes, as
    // OrderRowsByColumns does.
    virtual QString ByteOrderCollation() const = 0;

    // The most connections a run may hold at once on this backend, its own main one included; 0
    // for no cap.
    virtual std::size_t ConnectionCap() const = 0;
    // Whether the main connection is one of a session's readers (else it stays open beside them).
    virtual bool MainConnectionReads() const = 0;
    // How the main connection, once open, reaches the database, in Spanish (IAppServer::DescribeConnection).
    virtual QString DescribeConnection() const = 0;
};

// Chooses the engine by Settings.Protocol; EDatabaseError for an unknown protocol. Does not connect.
std::unique_ptr<Backend> CreateBackend(const TConnectionSettings& settings);

std::unique_ptr<Backend> CreateSqliteBackend(const TConnectionSettings& settings);
std::unique_ptr<Backend> CreatePostgresBackend(const TConnectionSettings& settings);

// The common prefix of every refusal of a statement that is not a plain read.
QString ReadOnlyMessage(const QString& reason);

// A statement ended by the connection settings' QueryTimeoutSeconds; `where` names the database
// ("en el servidor PostgreSQL \"db\"") and the message the setting that gives it more time.
QString QueryTimeoutMessage(int seconds, const QString& where);

// What a column's stored value should have been and was not.
enum class TStoredKind { Number, Integer, Date };

// The refusal of a stored value that is not of its column's kind: it names the column, the
// employee of the row when the result holds one (empty otherwise) and the value as stored.
QString StoredValueRefusal(const QString& column, TStoredKind kind, const QString& employee, const QString& stored);

// The refusal of a computed number (a sum) that no double holds: it names the column and, when the
// result holds them, the row's employee and concept. (A sum over a value that is no number fails
// in the engine: SQLite's sum is ours.)
QString SumBeyondDoubleRefusal(const QString& column, const QString& employee, const QString& conceptCode);

// Puts the rows in the order of their columns, first to last: NULL first, numbers by value, texts
// by their bytes. For a grouped statement whose select list begins with its grouping terms, as the
// report's does, that is the grouping key's order, the one SQLite's grouping gives (left as it is
// when the rows are in it already) and PostgreSQL's hash grouping does not: both engines then hand
// the rows over alike.
void OrderRowsByColumns(TDataPacket& packet);
// The same for rows that are in that order already from each of `runStarts` to the next: only
// where two runs meet is looked at before sorting.
void OrderRowsByColumns(TDataPacket& packet, const std::vector<std::size_t>& runStarts);

// The employee code of a row as the user knows it: 10000070, not 10000070.0 or 1.000007e+07.
QString EmployeeText(double code);

// The column of the result that names the row's employee, or -1.
int EmployeeColumn(const TDataPacket& packet);
// The column of the result that names the row's concept, or -1.
int ConceptColumn(const TDataPacket& packet);

} // namespace appserver
