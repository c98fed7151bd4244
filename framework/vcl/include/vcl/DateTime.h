#pragma once
// TDateTime: days since 30 December 1899, the fraction the time of day; proleptic Gregorian calendar.
#include "vcl/VclExport.h"
#include <QString>
#include <cstdint>

using TDateTime = double;

// Composes a real calendar day (years 1 to 9999); EConvertError otherwise.
VCL_EXPORT TDateTime EncodeDate(int year, int month, int day);
VCL_EXPORT bool TryEncodeDate(int year, int month, int day, TDateTime& result);
VCL_EXPORT TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
// A day and a time of day as one value. Before 30 December 1899 the day is negative and the time
// counts away from zero, so that DecodeDate and DecodeTime read both parts back.
VCL_EXPORT TDateTime ComposeDateTime(TDateTime date, TDateTime time);
// Values outside years 1 to 9999, infinities and NaN decode as zeros.
VCL_EXPORT void DecodeDate(TDateTime value, int& year, int& month, int& day);
VCL_EXPORT void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
VCL_EXPORT bool IsLeapYear(int year);
VCL_EXPORT int DaysInMonth(int year, int month);

// The canonical text of a date-time for storage and binding: "YYYY-MM-DD HH:MM:SS"; the instant
// right after 31 December 9999 is "9999-12-31 24:00:00".
VCL_EXPORT QString DateTimeToIsoText(TDateTime value);
// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS[.fff]]" or with a "T"; false on anything else.
VCL_EXPORT bool IsoTextToDateTime(const QString& text, TDateTime& result);
VCL_EXPORT bool IsoTextToDateTime(const char* text, std::size_t length, TDateTime& result);
