#include "ZentixControls/TZXDBQbeCondiciones.h"
#include "ZentixControls/NClientDataSet.h"
#include "ZentixControls/TZXDBQbe.h"
#include <vcl/AppServer.h>
#include <vcl/DB.h>
#include <vcl/Exceptions.h>
#include <vcl/SysUtils.h>
#include <limits>

// How the criteria compare texts; every backend gives the same rows for them.
// - "begins" and "contains" ignore case: the column and the typed value are both taken in full
//   Unicode upper case, Unicode's default mapping that depends on no locale (UpperCase here,
//   QString::toUpper; the backends' ZX_UPPER: Qt's on SQLite, ICU's root upper() on PostgreSQL).
//   So "básico" finds "SALARIO BÁSICO", "peña" finds "PEÑA", "ß" and "ss" find both "Straße" and
//   "STRASSE", "i" and "ı" find "Isla" and "ıslak" but not "İstanbul". The typed value is a
//   literal prefix or substring: its %, _ and \ mean themselves.
// - With SQLUpperCase, = <> < <= > >= on a text field compare the two upper cases; texts order by
//   code point.
// - Otherwise those compare the text as stored.

namespace {

constexpr int kLargoMaximoValor = 1000;
// More conditions than anyone reads back; far below what the engines take (SQLite nests an AND per
// condition and stops near a thousand), so both backends say the same.
constexpr std::size_t kMaximoCondiciones = 200;

// LIKE patterns treat % and _ as wildcards; a typed one means itself.
QString EscaparComodines(const QString& texto)
{
    QString salida;
    for (QChar c : texto) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            salida += QLatin1Char('\\');
        salida += c;
    }
    return salida;
}

// The values an integer field holds; a Boolean one holds 0 and 1.
std::pair<int64_t, int64_t> RangoEntero(TFieldType tipo)
{
    switch (tipo) {
    case TFieldType::ftSmallint: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case TFieldType::ftInteger: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case TFieldType::ftBoolean: return {0, 1};
    default: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    }
}

// "1.000" is a thousand on the screen and one with a decimal point: the message shows how to write
// each, from what was typed.
QString DosLecturas(const QString& valor, const QString& etiqueta)
{
    const QString escrito = Trim(valor);
    const QString miles = QString(escrito).remove(QLatin1Char('.'));
    const QString decimales = QString(escrito).replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("El valor \"%1\" del campo \"%2\" se puede leer de dos maneras: escriba \"%3\" o \"%1,00\" "
                          "si el punto separa los miles, o \"%4\" si separa los decimales...")
        .arg(escrito, etiqueta, miles, decimales);
}

} // namespace

const QStringList& OperadoresQbe()
{
    static const QStringList operadores = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                           QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                                           QStringLiteral("begins"), QStringLiteral("contains")};
    return operadores;
}

const QStringList& TextosOperadoresQbe()
{
    static const QStringList textos = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                       QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                                       QStringLiteral("empieza por"), QStringLiteral("contiene")};
    return textos;
}

QString ColumnaDeCampo(const QString& sentencia, const QString& campo)
{
    const QString mayusculas = AsciiUpperCase(sentencia);
    const int select = mayusculas.indexOf(QLatin1String("SELECT"));
    const int from = mayusculas.indexOf(QLatin1String(" FROM "), select < 0 ? 0 : select);
    if (select < 0 || from < 0)
        return campo;
    const QString lista = sentencia.mid(select + 6, from - select - 6);
    const QString buscado = AsciiUpperCase(campo);
    for (const QString& elemento : lista.split(QLatin1Char(','))) {
        const QString columna = Trim(elemento);
        const QString nombre = AsciiUpperCase(columna.section(QLatin1Char('.'), -1));
        if (nombre == buscado && !columna.contains(QLatin1Char(' ')) && !columna.contains(QLatin1Char('(')))
            return columna;
    }
    return campo;
}

std::vector<TCondicionLeida> LeerCondiciones(const std::vector<TCondicionQbe>& condiciones, const TDataSet& dataset,
                                             const TOpcionesQbe& opciones)
{
    if (condiciones.size() > kMaximoCondiciones)
        throw Exception(QStringLiteral("Se dieron %1 condiciones y se admiten a lo sumo %2: reúna las de un mismo campo en "
                                       "un rango (>= y <=) o divida la consulta...").arg(condiciones.size()).arg(kMaximoCondiciones));
    std::vector<TCondicionLeida> leidas;
    leidas.reserve(condiciones.size());
    for (const TCondicionQbe& condicion : condiciones) {
        TField* campo = dataset.FindField(Trim(condicion.Campo));
        if (!campo)
            throw Exception(QStringLiteral("El campo \"%1\" no existe en la consulta...").arg(Trim(condicion.Campo).left(60)));
        const QString operador = Trim(condicion.Operador).toLower();
        if (!OperadoresQbe().contains(operador))
            throw Exception(QStringLiteral("Operador no válido: \"%1\". Use = <> < <= > >= begins o contains...").arg(operador.left(20)));

        // A NUL ends the text for the engines (LIKE patterns, libpq), and SQLite refuses long
        // patterns: both would change what is searched, so neither is sent.
        if (condicion.Valor.contains(QChar(0)))
            throw Exception(QStringLiteral("El valor para el campo \"%1\" contiene un carácter nulo...").arg(campo->DisplayLabel()));
        if (condicion.Valor.size() > kLargoMaximoValor)
            throw Exception(QStringLiteral("El valor para el campo \"%1\" es demasiado largo: %2 caracteres (máximo %3)...")
                                .arg(campo->DisplayLabel()).arg(condicion.Valor.size()).arg(kLargoMaximoValor));

        TCondicionLeida leida;
        leida.Escrita = condicion;
        leida.Campo = campo->FieldName();
        leida.Operador = operador;
        TParam& valor = leida.Valor;
        valor.SetDataType(campo->DataType());
        const bool patron = operador == QLatin1String("begins") || operador == QLatin1String("contains");
        const QString invalido = QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\"...")
                                     .arg(condicion.Valor.left(60), campo->DisplayLabel());
        auto fueraDeRango = [&](const QString& rango) {
            return Exception(QStringLiteral("El valor \"%1\" está fuera del rango del campo \"%2\"%3...")
                                 .arg(condicion.Valor.left(60), campo->DisplayLabel(), rango));
        };

        if (patron || IsStringType(campo->DataType())) {
            if (patron && !IsStringType(campo->DataType()))
                throw Exception(QStringLiteral("\"%1\" solo se aplica a campos de texto (%2)...").arg(operador, campo->DisplayLabel()));
            QString dato = condicion.Valor;
            if (patron || opciones.SQLUpperCase) {
                dato = UpperCase(dato);
                leida.Mayusculas = true;
            }
            if (operador == QLatin1String("begins"))
                dato = EscaparComodines(dato) + QLatin1Char('%');
            else if (operador == QLatin1String("contains"))
                dato = QLatin1Char('%') + EscaparComodines(dato) + QLatin1Char('%');
            valor.SetAsString(dato);
        } else {
            const TTextValue leido = ReadCriterionAs(campo->DataType(), condicion.Valor, opciones.FormatoFecha);
            if (leido.Status == TTextValue::TStatus::Invalid)
                throw Exception(invalido);
            if (leido.Status == TTextValue::TStatus::Ambiguous)
                throw Exception(DosLecturas(condicion.Valor, campo->DisplayLabel()));
            if (IsIntegerType(campo->DataType())) {
                // Refused here, not by the engine: one backend would say so in its own words, the
                // other would find no rows.
                const auto [minimo, maximo] = RangoEntero(campo->DataType());
                if (!leido.Ok() || leido.Int < minimo || leido.Int > maximo)
                    throw fueraDeRango(QStringLiteral(" (de %1 a %2)").arg(minimo).arg(maximo));
                valor.SetAsLargeInt(leido.Int);
            } else if (!leido.Ok()) {
                throw fueraDeRango(QString());
            } else if (IsDateTimeType(campo->DataType())) {
                valor.SetAsDateTime(leido.Float);
            } else {
                valor.SetAsFloat(leido.Float);
            }
        }
        leidas.push_back(std::move(leida));
    }
    return leidas;
}

QString ConstruirCondiciones(const std::vector<TCondicionLeida>& condiciones, const QString& sentencia,
                             const TOpcionesQbe& opciones, TParams& valores)
{
    QString texto;
    bool primera = true;
    int numero = valores.Count();
    for (const TCondicionLeida& condicion : condiciones) {
        const QString nombre = QLatin1String(TZXDBQbe::kPrefijoParametro) + QString::number(++numero);
        valores.CreateParam(condicion.Valor.DataType(), nombre).AssignValue(condicion.Valor);
        QString columna = ColumnaDeCampo(sentencia, condicion.Campo);
        if (condicion.Mayusculas)
            columna = QStringLiteral("%1(%2)").arg(QLatin1String(kUpperCaseFunction), columna);
        texto += (primera && !opciones.HayWhere) ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        primera = false;
        if (condicion.Operador == QLatin1String("begins") || condicion.Operador == QLatin1String("contains"))
            texto += QStringLiteral("(%1 LIKE :%2 ESCAPE '\\')").arg(columna, nombre);
        else
            texto += QStringLiteral("(%1 %2 :%3)").arg(columna, condicion.Operador, nombre);
    }
    return texto;
}

QString ConstruirCondiciones(const std::vector<TCondicionQbe>& condiciones, const TDataSet& dataset,
                             const QString& sentencia, const TOpcionesQbe& opciones, TParams& valores)
{
    return ConstruirCondiciones(LeerCondiciones(condiciones, dataset, opciones), sentencia, opciones, valores);
}

void AbrirConCondiciones(NClientDataSet& dataset, const QString& sentencia, const QString& condiciones, const TParams& valores,
                         const std::function<void()>& antesDeAbrir)
{
    PrepararConCondiciones(dataset, sentencia, condiciones, valores, antesDeAbrir);
    dataset.Open();
}

void PrepararConCondiciones(NClientDataSet& dataset, const QString& sentencia, const QString& condiciones, const TParams& valores,
                            const std::function<void()>& antesDeAbrir)
{
    dataset.Close();
    for (int i = dataset.Params.Count() - 1; i >= 0; --i)
        if (dataset.Params[i].Name().startsWith(QLatin1String(TZXDBQbe::kPrefijoParametro), Qt::CaseInsensitive))
            dataset.Params.Delete(i);
    if (antesDeAbrir)
        antesDeAbrir();
    for (const TParam& valor : valores)
        dataset.Params.CreateParam(valor.DataType(), valor.Name()).AssignValue(valor);
    dataset.CommandText = sentencia + condiciones;
}
