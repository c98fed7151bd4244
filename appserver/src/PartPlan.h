#pragma once
// A read in parts on one session: the parts and side statements a plan hands its readers, the
// connections it gets within the backend's cap, and what each connection does on its thread.
#include "TextRepairs.h"
#include "vcl/DataPacket.h"
#include "vcl/Params.h"
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace appserver {

class Backend;

// The connections a read session of `readers` readers (the parts read at once) and `sides` side
// statements gets within the backend's cap: the readers first, down to one, then a connection per
// side statement while the cap leaves room; the other side statements run on the readers'
// connections, on the same state, before their parts. No reader: no session fits.
struct TReaderShare {
    std::size_t Readers = 0;
    std::size_t SideConnections = 0;
};
TReaderShare ShareConnections(const Backend& backend, std::size_t readers, std::size_t sides);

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
