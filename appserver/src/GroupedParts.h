#pragma once
// The grouped and the detail providers' statements: cut by employee into parts read at once on one state of the
// database when it has the report's shape, else run whole; either way its rows in the order of
// their columns.
#include "Backend.h"
#include "PartPlan.h"

namespace appserver {

TDataPacketPtr QueryGrouped(Backend& backend, const QString& sql, const TParams& params);

// A side statement of a read in blocks, as its provider runs it.
struct TSideQuery {
    TPartStatement Statement;
    bool Ordered = false; // its rows in the order of their columns, as the grouped provider gives them
};

// The grouped statement read in many small parts over QueryParts() readers on one session, the
// side statements alongside, each part handed to read.Receive in order on the calling thread.
// Nothing, with nothing read, when it cannot be read so (no shape, one reader, no session).
std::optional<TBlockReadResult> QueryGroupedInBlocks(Backend& backend, const QString& sql, const TParams& params,
                                                     const TBlockRead& read, const std::vector<TSideQuery>& sides);

// A whole result handed to read.Receive in blocks; false when Receive said stop.
bool HandOverInBlocks(const TDataPacket& whole, const TBlockRead& read);

// The detail provider's statement: cut the same way when it has the detail's shape, else run
// whole; its rows the parts' one after the other, each part's in the order its engine gave.
TDataPacketPtr QueryDetail(Backend& backend, const QString& sql, const TParams& params);

} // namespace appserver
