#pragma once
// The rows and exact sums of report rows, kept by concept: the detail's (the grid's rows, or the
// engine's count of them by concept), the grouped rows' and the file's. Every total a run tells,
// the summary sheet's figures by concept and the check of the grouped rows against the detail come
// from here, so that they are the sums of the stored amounts, never of the groups' rounded cells.
#include "ReportRun.h"
#include <vcl/DecimalSum.h>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

class TDataSet;

// Rows and the exact sums of their VAL_ACUM and CAN_ACUM, with the sums of their magnitudes for
// the check's tolerance.
struct TSumas {
    std::size_t Filas = 0;
    TDecimalSum Valor, Cantidad;
    double MagnitudValor = 0, MagnitudCantidad = 0;

    void Sumar(const TSumas& otras);
};

class TSumasPorConcepto {
public:
    using TCodigo = std::optional<std::int64_t>; // COD_CONC; none for a null

    // Adds report rows (COD_CONC, VAL_ACUM, CAN_ACUM), each stored value as it is.
    void SumarFilas(const TDataSet& filas);
    // Adds the rows of the detail's count by concept (COD_CONC, FILAS, VAL_ACUM, CAN_ACUM, MAG_VAL,
    // MAG_CAN), each concept's sums as the engine gave them.
    void SumarConteo(const TDataSet& conteo);

    const std::map<TCodigo, TSumas>& Conceptos() const { return FConceptos; }
    // Every concept's together. An Exception naming the concept when a sum no double holds.
    TSumas Total() const;
    // The totals a run tells: these rows (the file's, or all of them) and the doubles nearest the
    // exact sums; Total's Exception.
    ReportRun::TTotals Totales(std::size_t filas) const;
    ReportRun::TTotals Totales() const { return Totales(Total().Filas); }
    // Whether `otras` (grouped rows) add up, concept by concept, in value and quantity, to these:
    // the same concepts, each within what regrouping the same exact sums may change.
    bool Cuadran(const TSumasPorConcepto& otras) const;

private:
    TSumas& DelConcepto(TCodigo codigo);

    std::map<TCodigo, TSumas> FConceptos;
    TCodigo FUltimoCodigo;
    TSumas* FUltimo = nullptr;
};

// Grouped rows whose value no cell of the sheet holds to the cent: beyond 2^46 (70.368.744.177.664)
// a double's steps are wider than a cent, so the cell may show the group's sum rounded. The
// totals and the summary do not suffer it; the notice says where it happens.
class TCeldasSinCentavos {
public:
    // Looks at report rows (COD_EMPL, COD_CONC, VAL_ACUM).
    void Revisar(const TDataSet& filas);
    // "Aviso: ..." naming the first such row's employee and concept, with how many; none without.
    std::optional<QString> Aviso() const;

private:
    std::size_t FFilas = 0;
    QString FPrimera;
};
