/*
 * Shifts dates by adding days directly or, for months and years, by splitting the date and
 * rebuilding it through AjustarFecha, which brings month and day into range before EncodeDate. The
 * month-boundary functions build on the same path.
 */
#include "UGnLibre.h"
#include <vcl/Exceptions.h>

bool EsBisiesto(uint16_t year)
{
    return IsLeapYear(year);
}

TDateTime AjustarFecha(uint16_t year, int16_t month, uint16_t day)
{
    // One step moves twelve months against one year: month 14 of 2024 becomes month 2 of 2025, and
    // month 0 becomes December 2023.
    const int16_t direccion = month == 0 ? -1 : (month > 0 ? 1 : -1);
    // Year and month stay 16-bit words: a year pushed out of range wraps and EncodeDate rejects it.
    while (month < 1 || month > 12) {
        year = static_cast<uint16_t>(year + direccion);
        month = static_cast<int16_t>(month - 12 * direccion);
    }
    if (month == 2) {
        // Only days up to 31 are clamped; a larger one reaches EncodeDate unchanged and is
        // rejected there.
        if (day >= 29 && day <= 31)
            day = EsBisiesto(year) ? 29 : 28;
    } else if (month == 4 || month == 6 || month == 9 || month == 11) {
        if (day == 31)
            day = 30;
    }
    return EncodeDate(year, month, day);
}

TDateTime SumaAFecha(TDateTime pFecha, int16_t pCantidad, char16_t pUnidad, bool pSumarUnDia)
{
    if (pSumarUnDia)
        pFecha += 1.0;
    if (pUnidad >= u'a' && pUnidad <= u'z')
        pUnidad = static_cast<char16_t>(pUnidad - (u'a' - u'A'));

    int year = 0, month = 0, day = 0;
    switch (pUnidad) {
    case u'A':
    case u'Y':
        DecodeDate(pFecha, year, month, day);
        return AjustarFecha(static_cast<uint16_t>(year + pCantidad), static_cast<int16_t>(month), static_cast<uint16_t>(day));
    case u'M':
        DecodeDate(pFecha, year, month, day);
        return AjustarFecha(static_cast<uint16_t>(year), static_cast<int16_t>(month + pCantidad), static_cast<uint16_t>(day));
    case u'S':
        return pFecha + 7.0 * pCantidad;
    case u'D':
        return pFecha + pCantidad;
    default:
        throw Exception(QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"));
    }
}

TDateTime PrimerDiaDelMes(TDateTime pFecha)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(pFecha, year, month, day);
    return EncodeDate(year, month, 1);
}

TDateTime UltimoDiaDelMes(TDateTime pFecha)
{
    // For 31/01/2024 the shift gives 29/02/2024, its first day is 01/02/2024, and one day less is
    // 31/01/2024.
    return PrimerDiaDelMes(SumaAFecha(pFecha, 1, u'm', false)) - 1.0;
}
