#pragma once
// For the tests: what the server does when it reads the grouped or the detail statement in parts,
// told as it happens, and the number of parts to cut it in whatever the machine's cores (the
// readers, when it is read in blocks).
#include "appserver/AppServerExport.h"
#include <cstddef>
#include <functional>
#include <vector>

namespace appserver {

struct TReadSessionEvent {
    enum TStep {
        ReaderBegun, // a part's connection has begun its read (SQLite), before the check that no commit came between
        Ready,       // every part will read the state fixed now; none has read its rows yet
        Joined,      // the parts' rows are one result; PartRows holds each part's
        Received,    // a part read in blocks was handed over: Part, and InFlight, the parts read or taken by then, it included
    };
    TStep Step;
    int Attempt = 0;         // from 0: the session started again after a commit came between
    std::size_t Parts = 0;   // of the session (its readers); for ReaderBegun, those begun so far
    std::vector<std::size_t> PartRows;
    std::size_t Part = 0;
    std::size_t InFlight = 0; // this part included
};

struct TReadSessionHooks {
    std::function<void(const TReadSessionEvent&)> Observe; // on the calling thread
    int Parts = 0; // 0: as ZENTIX_QUERY_THREADS and the cores say
    // The employees of each part of a read in blocks; 0: sized by the rows seen so far.
    std::size_t PartEmployees = 0;
};

// Replaces the hooks of every server of the process; the empty hooks by default.
APPSERVER_EXPORT void SetReadSessionHooks(TReadSessionHooks hooks);

} // namespace appserver
