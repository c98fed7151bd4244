#include "ZentixControls/TZXDBQbeCondiciones.h"
#include "ZentixControls/TZXDBQbe.h"
#include <vcl/DB.h>
#include <vcl/Exceptions.h>
#include <vcl/SysUtils.h>

namespace {

constexpr int kLargoMaximoValor = 1000;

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

TDateTime LeerFecha(const QString& texto, const QString& formato, bool& ok)
{
    TDateTime valor = 0;
    if (formato.isEmpty() || formato == FormatSettings.ShortDateFormat) {
        ok = TryStrToDateTime(texto, valor);
        return valor;
    }
    // The button's own format holds for this reading only, whatever happens inside it.
    struct Formato {
        QString anterior = FormatSettings.ShortDateFormat;
        ~Formato() { FormatSettings.ShortDateFormat = anterior; }
    } restaurar;
    FormatSettings.ShortDateFormat = formato;
    ok = TryStrToDateTime(texto, valor);
    return valor;
}

} // namespace

const QStringList& OperadoresQbe()
{
    static const QStringList operadores = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"),
                                           QStringLiteral("<="), QStringLiteral(">"), QStringLiteral(">="),
                                           QStringLiteral("begins"), QStringLiteral("contains")};
    return operadores;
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

QString ConstruirCondiciones(const std::vector<TCondicionQbe>& condiciones, const TDataSet& dataset,
                             const QString& sentencia, const TOpcionesQbe& opciones, TParams& valores)
{
    QString texto;
    bool primera = true;
    int numero = valores.Count();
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

        const QString nombre = QLatin1String(TZXDBQbe::kPrefijoParametro) + QString::number(++numero);
        TParam& valor = valores.CreateParam(campo->DataType(), nombre);
        const bool patron = operador == QLatin1String("begins") || operador == QLatin1String("contains");
        QString columna = ColumnaDeCampo(sentencia, campo->FieldName());
        const QString invalido = QStringLiteral("El valor \"%1\" no es válido para el campo \"%2\"...")
                                     .arg(condicion.Valor.left(60), campo->DisplayLabel());

        if (patron || IsStringType(campo->DataType())) {
            QString dato = condicion.Valor;
            if (opciones.SQLUpperCase) {
                dato = dato.toUpper();
                columna = QStringLiteral("UPPER(%1)").arg(columna);
            }
            if (patron && !IsStringType(campo->DataType()))
                throw Exception(QStringLiteral("\"%1\" solo se aplica a campos de texto (%2)...").arg(operador, campo->DisplayLabel()));
            if (operador == QLatin1String("begins"))
                dato = EscaparComodines(dato) + QLatin1Char('%');
            else if (operador == QLatin1String("contains"))
                dato = QLatin1Char('%') + EscaparComodines(dato) + QLatin1Char('%');
            valor.SetAsString(dato);
        } else if (IsIntegerType(campo->DataType())) {
            int64_t entero = 0;
            if (!TryStrToInt64(condicion.Valor, entero))
                throw Exception(invalido);
            valor.SetAsLargeInt(entero);
        } else if (campo->DataType() == TFieldType::ftFloat) {
            double real = 0;
            if (!TryStrToFloat(condicion.Valor, real))
                throw Exception(invalido);
            valor.SetAsFloat(real);
        } else if (IsDateTimeType(campo->DataType())) {
            bool ok = false;
            const TDateTime fecha = LeerFecha(condicion.Valor, opciones.FormatoFecha, ok);
            if (!ok)
                throw Exception(invalido);
            valor.SetAsDateTime(fecha);
        } else {
            valor.SetAsString(condicion.Valor);
        }

        texto += (primera && !opciones.HayWhere) ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        primera = false;
        if (operador == QLatin1String("begins") || operador == QLatin1String("contains"))
            texto += QStringLiteral("(%1 LIKE :%2 ESCAPE '\\')").arg(columna, nombre);
        else
            texto += QStringLiteral("(%1 %2 :%3)").arg(columna, operador, nombre);
    }
    return texto;
}
