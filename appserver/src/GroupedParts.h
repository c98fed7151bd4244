#pragma once
// The grouped provider's statement: cut by employee into parts read at once on one state of the
// database when it has the report's shape, else run whole; either way its rows in the order of
// their columns.
#include "Backend.h"

namespace appserver {

TDataPacketPtr QueryGrouped(Backend& backend, const QString& sql, const TParams& params);

} // namespace appserver
