#pragma once
// Calendar arithmetic on TDateTime: shifts by days, weeks, months or years with month-end
// clamping, and the first and last day of a month. Free functions without state.
#include <vcl/DateTime.h>
#include <cstdint>

// Shifts pFecha by pCantidad units: 'A' or 'Y' years, 'M' months, 'S' weeks, 'D' days (either
// case). With pSumarUnDia one day is added first. Days and weeks keep the time of day; months and
// years come back at midnight. Any other unit raises Exception; an impossible resulting day raises
// the EConvertError of EncodeDate.
TDateTime SumaAFecha(TDateTime pFecha, int16_t pCantidad, char16_t pUnidad, bool pSumarUnDia);

// Midnight of the first day of the date's month.
TDateTime PrimerDiaDelMes(TDateTime pFecha);
// Midnight of the last day of the date's month.
TDateTime UltimoDiaDelMes(TDateTime pFecha);

// Composes a date from a month that may lie outside 1 to 12 (0 is December of the year before)
// and a day that may lie beyond the month's end (clamped to its last day).
TDateTime AjustarFecha(uint16_t year, int16_t month, uint16_t day);

bool EsBisiesto(uint16_t year);
