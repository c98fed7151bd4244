#pragma once
// Every "now" of the system is read here, so that tests can set the day.
#include "vcl/DateTime.h"
#include <functional>

TDateTime Now();
TDateTime Date();
// Replaces the clock; an empty function restores the real one.
void SetClock(std::function<TDateTime()> clock);
