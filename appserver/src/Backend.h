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

class TTextRepairs;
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

// The connections a read session of `readers` readers (the parts read at once) and `sides` side
// statements gets within the backend's cap: the readers first, down to one, then a connection per
// side statement while the cap leaves room; the other side statements run on the readers'
// connections, on the same state, before their parts. No reader: no session fits.
struct TReaderShare {
    std::size_t Readers = 0;
    std::size_t SideConnections = 0;
};
TReaderShare ShareConnections(const Backend& backend, std::size_t readers, std::size_t sides);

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

// Texts read as they are stored unless they are no UTF-8, hold a NUL or were stored as a blob: then
// the bytes that cannot be read become U+FFFD (a NUL too, which would end the text for the file's
// readers) and the packet gets one notice per column, naming the field, the first employee and
// how many rows.
class TTextRepairs {
public:
    // The text to store for a cell: `stored` itself, or its repaired copy in `buffer`. `employee`
    // gives the row's employee, asked only when a repair is needed.
    template <typename Employee>
    std::string_view Check(std::string_view stored, bool blob, std::size_t column, const QString& columnName,
                           const Employee& employee, std::string& buffer)
    {
        if (!blob && IsPlainAscii(stored))
            return stored;
        if (!Repair(stored, blob, buffer))
            return stored;
        Note(column, columnName, employee(), blob);
        return buffer;
    }
    void AddNotices(TDataPacket& packet) const;
    // Adds the repairs of rows that come after these: the rows add up, the first employee stays.
    void Merge(const TTextRepairs& later);

private:
    static bool IsPlainAscii(std::string_view text)
    {
        for (const char c : text)
            if (static_cast<unsigned char>(c) - 1u >= 0x7Fu) // NUL or beyond ASCII
                return false;
        return true;
    }
    // The well-formed copy of `stored` in `buffer`; false when it needed none and was no blob.
    static bool Repair(std::string_view stored, bool blob, std::string& buffer);
    void Note(std::size_t column, const QString& columnName, const QString& employee, bool blob);

    struct TColumnRepairs {
        QString Name;
        QString FirstEmployee;
        std::size_t Rows = 0;
        bool Blob = false;
    };
    std::vector<TColumnRepairs> FColumns; // by column, once one needed a repair
};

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

// One part of a statement cut in parts: its text and everything it binds.
struct TPartStatement {
    QString Sql;
    TParams Params;
};

// What a part read, with its texts' repairs not yet told in the packet.
struct TPartResult {
    TDataPacketPtr Packet;
    TTextRepairs Repairs;
};

// A part as a reader takes it: its number (0, 1, 2... in the order of the whole) and statement.
struct TNumberedPart {
    std::size_t Index = 0;
    TPartStatement Statement;
};

// A read in parts on one session. The callbacks are called from the readers' threads at once, so
// they guard what they share.
struct TPartPlan {
    std::size_t Readers = 0;
    // The next part for a reader, nothing when none is left; it may wait (a bound on the parts
    // read ahead) until the consumer or OnStop lets it go on.
    std::function<std::optional<TNumberedPart>()> NextPart;
    // On the reader's thread, with a part's rows.
    std::function<void(std::size_t index, TPartResult& result)> PartRead;
    // Read whole, the first SideConnections each on a connection of its own, the others on the
    // readers' before their parts; a side statement's failure is its own and stops nothing.
    std::vector<TPartStatement> SideStatements;
    std::size_t SideConnections = 0;
    std::function<void(std::size_t side, const TDataPacketPtr& packet, const QString& failure)> SideRead;
    // On the calling thread while the readers work; false stops them.
    std::function<bool()> Consume;
    // When the readers stop before their parts are done (a failure, the consumer's stop).
    std::function<void()> OnStop;
    // The consumer hands rows over as they come: a read that could only be judged once done (a
    // WAL file read as unchanging) is no session for it.
    bool HandsOverAsRead = false;
};

class TPartRunner;

// The connections a plan reads on: its readers and its side statements' own.
inline std::size_t PlanConnections(const TPartPlan& plan) { return plan.Readers + plan.SideConnections; }

// What connection `k` of a plan does on its thread: from plan.Readers on, its side statement, its
// failure kept for the plan; before that, a reader: the side statements left to it, then parts in
// turn until none is left or the run stops.
// `run` reads a statement on the reader's connection, the texts' repairs into its second argument
// when given.
void ReadAsPlanned(const TPartPlan& plan, const TPartRunner& runner, std::size_t k,
                   const std::function<TDataPacketPtr(const TPartStatement&, TTextRepairs*)>& run);

} // namespace appserver
