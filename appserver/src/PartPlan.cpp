#include "PartPlan.h"
#include "Backend.h"
#include "PartRunner.h"
#include "vcl/Exceptions.h"
#include <algorithm>

namespace appserver {

TReaderShare ShareConnections(const Backend& backend, std::size_t readers, std::size_t sides)
{
    const std::size_t cap = backend.ConnectionCap();
    if (cap == 0)
        return {readers, sides};
    // The main connection is held throughout: when it does not read, it takes a place of its own.
    const std::size_t room = backend.MainConnectionReads() ? cap : cap - 1;
    TReaderShare share;
    share.Readers = std::min(readers, room);
    share.SideConnections = std::min(sides, room - share.Readers);
    return share;
}

void ReadAsPlanned(const TPartPlan& plan, const TPartRunner& runner, std::size_t k,
                   const std::function<TDataPacketPtr(const TPartStatement&, TTextRepairs*)>& run)
{
    const auto readSide = [&](std::size_t side) {
        TDataPacketPtr packet;
        QString failure;
        try {
            packet = run(plan.SideStatements[side], nullptr);
        } catch (const EDatabaseError& e) {
            failure = e.Message();
        }
        plan.SideRead(side, packet, failure);
    };
    if (k >= plan.Readers) {
        readSide(k - plan.Readers);
        return;
    }
    // The side statements no connection was left for, dealt out to the readers in turn.
    for (std::size_t side = plan.SideConnections + k; side < plan.SideStatements.size() && !runner.Stopping(); side += plan.Readers)
        readSide(side);
    while (!runner.Stopping()) {
        std::optional<TNumberedPart> part = plan.NextPart();
        if (!part || runner.Stopping())
            return;
        TPartResult result;
        result.Packet = run(part->Statement, &result.Repairs);
        plan.PartRead(part->Index, result);
    }
}

} // namespace appserver
