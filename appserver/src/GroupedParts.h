#pragma once
// The grouped and the detail providers' statements: cut by employee into parts read at once on one state of the
// database when it has the report's shape, else run whole; either way its rows in the order of
// their columns.
#include "Backend.h"

namespace appserver {

TDataPacketPtr QueryGrouped(Backend& backend, const QString& sql, const TParams& params);

// The detail provider's statement: cut the same way when it has the detail's shape, else run
// whole; its rows the parts' one after the other, each part's in the order its engine gave.
TDataPacketPtr QueryDetail(Backend& backend, const QString& sql, const TParams& params);

} // namespace appserver
