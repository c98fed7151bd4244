#pragma once
// Every "now" of the system is read here, so that tests can set the day.
#include "vcl/VclExport.h"
#include "vcl/DateTime.h"
#include <functional>

VCL_EXPORT TDateTime Now();
VCL_EXPORT TDateTime Date();
// Replaces the clock; an empty function restores the real one.
VCL_EXPORT void SetClock(std::function<TDateTime()> clock);
