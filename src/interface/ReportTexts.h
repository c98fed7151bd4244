#pragma once
// Texts that the screen and the batch mode both say, written once (UTF-8).

namespace ReportTexts {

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

inline constexpr char kDetenido[] = "El proceso fue detenido por el usuario: no se exportó ningún archivo.";

} // namespace ReportTexts
