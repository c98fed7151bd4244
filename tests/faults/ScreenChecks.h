#pragma once
// Checks shared by the screen's fault tests.
#include "ReportFixture.h"
#include <ZentixControls/TZXDBQbe.h>
#include <QString>
#include <QStringList>

namespace faults {

extern const char* const kExportInfo;

// The grouped January export the fixture gives (11 rows), read back from the file.
void ExpectUsable(ReportFixture& t);

// Nothing a user sees may hold this text (a password).
void ExpectNowhere(const ReportFixture& t, const QString& secret);

} // namespace faults
