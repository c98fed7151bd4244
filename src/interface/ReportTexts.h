#pragma once
// Texts that the screen and the batch mode both say, written once (UTF-8).
#include "ReportRun.h"
#include <vcl/Application.h>
#include <vcl/SysUtils.h>
#include <QString>

namespace ReportTexts {

// The formats the grid shows Valor and Cantidad in, and their totals: "1.234.567,89", "12.345,5".
inline constexpr char kFormatoValor[] = "#,##0.00";
inline constexpr char kFormatoCantidad[] = "#,##0.##########";

// "1.234 registros · Valor 1.234.567.890,12 · Cantidad 12.345,5": a count with the totals of its
// rows, counts and amounts with Spanish digit grouping.
inline QString ConteoYTotales(const ReportRun::TTotals& totales, const QString& singular, const QString& plural)
{
    const QLocale espanol = SpanishLocale();
    return QStringLiteral("%1 %2 · Valor %3 · Cantidad %4")
        .arg(espanol.toString(qulonglong(totales.Rows)), totales.Rows == 1 ? singular : plural,
             FormatFloat(QLatin1String(kFormatoValor), totales.Value, espanol),
             FormatFloat(QLatin1String(kFormatoCantidad), totales.Quantity, espanol));
}

// A prototype code that the company does not have; %1 is the code as typed.
inline constexpr char kPrototipoInexistente[] =
    "Aviso: no hay un prototipo de pago con el código %1; no se excluye ningún concepto.";

// The grouped rows of the Accept do not add up to the rows of the grid.
inline constexpr char kNominaCambiada[] =
    "Los valores de nómina cambiaron desde la consulta: el archivo no coincidiría con lo que muestra la "
    "pantalla. ¿Desea consultar de nuevo?";

// The initial date lies after the final one (a carriage return between the two lines).
inline constexpr char kRangoInconsistente[] =
    "Se encontró una inconsistencia en el rango de fecha:\rLa Fecha Inicial no puede ser mayor a la Fecha Final";

inline constexpr char kSinTiposDeNomina[] = "Debe seleccionar por lo menos un tipo de nómina...";

// Accept, or a batch run, with no detail rows.
inline constexpr char kSinRegistros[] = "No ha seleccionado ningún registro para procesar...";
// %1: the company code.
inline constexpr char kSinContratos[] = "La empresa %1 no tiene contratos en la base de datos, así que no tiene nómina que "
                                        "reportar; revise el código de empresa...";

inline constexpr char kDetenido[] = "El proceso fue detenido por el usuario: no se exportó ningún archivo.";

} // namespace ReportTexts
