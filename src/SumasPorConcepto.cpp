/*
 * Accumulates stored amounts into exact sums per concept and rounds to a double only when a figure
 * is read or compared. Detail rows or the engine's counts go in first, and both loaders find their
 * bucket through the same one-entry cache. The totals then merge every bucket, refusing a sum that
 * no double holds, while the check compares two such accumulators bucket by bucket. A separate
 * scan counts the rows whose value is too large to keep its cents and words a notice about them.
 */
#include "SumasPorConcepto.h"
#include <vcl/DB.h>
#include <vcl/SysUtils.h>
#include <algorithm>
#include <cmath>

namespace {

// The refusal of a total beyond every double: of the concept when one is, else of all of them.
QString SumaDesbordada(const QString& etiqueta, const QString& concepto)
{
    return concepto.isEmpty()
        ? QStringLiteral("La suma de %1 de todos los conceptos pasa del mayor número que se puede escribir (unos 1,8 × 10^308): "
                         "revise los valores guardados, que no pueden ser correctos...").arg(etiqueta)
        : QStringLiteral("La suma de %1 del concepto %2 pasa del mayor número que se puede escribir (unos 1,8 × 10^308): "
                         "revise los valores guardados, que no pueden ser correctos...").arg(etiqueta, concepto);
}

// Sums of the same values grouped otherwise differ only where a group's exact sum needed more
// digits than its double keeps: far less than a billionth of their magnitude, plus a fraction of a cent.
bool Iguales(double a, double b, double magnitud)
{
    // The margin grows with the amounts: at a magnitude of 2,000,000 it is 0.002 + 0.001 = 0.003,
    // so a one-cent difference is refused; from about 9,000,000 one cent passes. The fixed part
    // covers sums near zero.
    return std::fabs(a - b) <= 1e-9 * magnitud + 0.001;
}

// From here on a double's steps are wider than a cent.
constexpr double kSinCentavos = 70368744177664.0; // 2^46

} // namespace

void TSumas::Sumar(const TSumas& otras)
{
    Filas += otras.Filas;
    // The exact sums are merged, not their doubles, so joining concepts adds no rounding of its
    // own.
    Valor.Add(otras.Valor);
    Cantidad.Add(otras.Cantidad);
    MagnitudValor += otras.MagnitudValor;
    MagnitudCantidad += otras.MagnitudCantidad;
}

// The FUltimo test must come first: FUltimoCodigo starts as none, which equals the code of a null
// concept. The kept pointer survives later insertions because a std::map never moves its elements.
TSumas& TSumasPorConcepto::DelConcepto(TCodigo codigo)
{
    // The rows come by employee and then by concept: the same few concepts over and over.
    if (FUltimo && FUltimoCodigo == codigo)
        return *FUltimo;
    FUltimoCodigo = codigo;
    FUltimo = &FConceptos[codigo];
    return *FUltimo;
}

void TSumasPorConcepto::SumarFilas(const TDataSet& filas)
{
    const TField* concepto = filas.FieldByName(QStringLiteral("COD_CONC"));
    const TField* valor = filas.FieldByName(QStringLiteral("VAL_ACUM"));
    const TField* cantidad = filas.FieldByName(QStringLiteral("CAN_ACUM"));
    const std::size_t total = std::size_t(filas.RecordCount());
    for (std::size_t fila = 0; fila < total; ++fila) {
        // A null concept gets a bucket of its own, apart from code 0.
        TSumas& suyas = DelConcepto(concepto->IsNullAt(fila) ? std::nullopt : TCodigo(concepto->IntAt(fila)));
        ++suyas.Filas;
        // A null amount adds nothing to the sums, yet its row has already been counted.
        if (!valor->IsNullAt(fila)) {
            const double v = valor->FloatAt(fila);
            suyas.Valor.Add(v);
            // Magnitudes do not cancel: 100 and -100 sum to 0 but leave 200 here, which keeps the
            // tolerance in proportion to what was added.
            suyas.MagnitudValor += std::fabs(v);
        }
        if (!cantidad->IsNullAt(fila)) {
            const double c = cantidad->FloatAt(fila);
            suyas.Cantidad.Add(c);
            suyas.MagnitudCantidad += std::fabs(c);
        }
    }
}

void TSumasPorConcepto::SumarConteo(const TDataSet& conteo)
{
    const TField* concepto = conteo.FieldByName(QStringLiteral("COD_CONC"));
    const TField* filas = conteo.FieldByName(QStringLiteral("FILAS"));
    auto numero = [&](const char* nombre, std::size_t fila) -> std::optional<double> {
        const TField* f = conteo.FieldByName(QLatin1String(nombre));
        return f->IsNullAt(fila) ? std::nullopt : std::optional(f->FloatAt(fila));
    };
    const std::size_t total = std::size_t(conteo.RecordCount());
    for (std::size_t fila = 0; fila < total; ++fila) {
        TSumas& suyas = DelConcepto(concepto->IsNullAt(fila) ? std::nullopt : TCodigo(concepto->IntAt(fila)));
        suyas.Filas += std::size_t(filas->IntAt(fila));
        // A concept whose amounts are all null sums to none, as its rows would.
        if (const auto v = numero("VAL_ACUM", fila))
            suyas.Valor.Add(*v);
        if (const auto c = numero("CAN_ACUM", fila))
            suyas.Cantidad.Add(*c);
        // The magnitudes arrive already summed, so they are added without fabs; a null one counts
        // as 0.
        suyas.MagnitudValor += numero("MAG_VAL", fila).value_or(0);
        suyas.MagnitudCantidad += numero("MAG_CAN", fila).value_or(0);
    }
}

TSumas TSumasPorConcepto::Total() const
{
    TSumas total;
    for (const auto& [codigo, suyas] : FConceptos)
        total.Sumar(suyas);
    // The overall sum is tested first, and the concepts are searched only to name one in the
    // message. Two concepts of 1e308 each fit alone but make 2e308 together, so that refusal
    // speaks of all the concepts.
    auto caben = [&](const TDecimalSum& suma, TDecimalSum TSumas::*deCadaUno, const QString& etiqueta) {
        if (suma.FitsDouble())
            return;
        for (const auto& [codigo, suyas] : FConceptos)
            if (!(suyas.*deCadaUno).FitsDouble())
                throw Exception(SumaDesbordada(etiqueta, codigo ? QString::number(*codigo) : QString()));
        throw Exception(SumaDesbordada(etiqueta, {}));
    };
    caben(total.Valor, &TSumas::Valor, QStringLiteral("Valor"));
    caben(total.Cantidad, &TSumas::Cantidad, QStringLiteral("Cantidad"));
    return total;
}

ReportRun::TTotals TSumasPorConcepto::Totales(std::size_t filas) const
{
    const TSumas total = Total();
    ReportRun::TTotals totales;
    totales.Rows = filas;
    totales.Value = total.Valor.ToDouble();
    totales.Quantity = total.Cantidad.ToDouble();
    return totales;
}

bool TSumasPorConcepto::Cuadran(const TSumasPorConcepto& otras) const
{
    // Equal sizes, plus finding each code in the other map, prove that both hold the same
    // concepts. Row counts are not compared, since grouping reduces them.
    if (FConceptos.size() != otras.FConceptos.size())
        return false;
    for (const auto& [codigo, mias] : FConceptos) {
        const auto suyas = otras.FConceptos.find(codigo);
        if (suyas == otras.FConceptos.end())
            return false;
        const TSumas& s = suyas->second;
        // The larger magnitude is taken because grouping can cancel amounts: 100 and -100 grouped
        // into one row leave a magnitude of 0 against the detail's 200.
        if (!Iguales(mias.Valor.ToDouble(), s.Valor.ToDouble(), std::max(mias.MagnitudValor, s.MagnitudValor))
            || !Iguales(mias.Cantidad.ToDouble(), s.Cantidad.ToDouble(), std::max(mias.MagnitudCantidad, s.MagnitudCantidad)))
            return false;
    }
    return true;
}

void TCeldasSinCentavos::Revisar(const TDataSet& filas)
{
    const TField* valor = filas.FieldByName(QStringLiteral("VAL_ACUM"));
    const std::size_t total = std::size_t(filas.RecordCount());
    for (std::size_t fila = 0; fila < total; ++fila) {
        // The limit itself counts as too large: from 2^46 doubles are 0.015625 apart, while just
        // below it they are 0.0078125 apart. The sign does not matter.
        if (valor->IsNullAt(fila) || !(std::fabs(valor->FloatAt(fila)) >= kSinCentavos))
            continue;
        // Count and first row carry over between calls, so rows may be passed in several sets and
        // the notice still names the earliest.
        if (FFilas++ == 0)
            FPrimera = QStringLiteral("del empleado %1 en el concepto %2")
                           .arg(filas.FieldByName(QStringLiteral("COD_EMPL"))->AsStringAt(fila).trimmed(),
                                filas.FieldByName(QStringLiteral("COD_CONC"))->AsStringAt(fila).trimmed());
    }
}

std::optional<QString> TCeldasSinCentavos::Aviso() const
{
    if (FFilas == 0)
        return std::nullopt;
    const QString cuales = FFilas == 1 ? QStringLiteral("de la fila %1").arg(FPrimera)
                                       : QStringLiteral("de %1 filas (la primera, %2)").arg(FFilas).arg(FPrimera);
    return QStringLiteral("Aviso: la suma de Valor %1 pasa de 70.368.744.177.664, más de lo que una celda de la hoja guarda con "
                          "sus centavos: la celda puede mostrarla redondeada. El Resumen y los totales dan la suma exacta de los "
                          "valores guardados.")
        .arg(cuales);
}
