// The query-by-example conditions, as a user could type them. The first input line holds options:
// W (the statement has a WHERE), U (upper-case compare), P (a parameter exists already) and, after
// a ':', the date format. Every further line is one condition: field, tab, operator, tab, value.
// Whatever is typed, the built text is made of the columns, the operators and parameter names
// only; the values travel as parameters, and a refusal is the framework's Exception.
#include "FuzzCheck.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <vcl/DBClient.h>
#include <vcl/SysUtils.h>
#include <cstddef>
#include <cstdint>
#include <map>

namespace {

const QString kSentencia = QStringLiteral(
    "SELECT E.COD_EMPL, E.NOM_EMPL, A.FEC_PAGO, SUM(A.VAL_ACUM) AS VAL_ACUM, C.COD_EMPR, NUM_LARGO "
    "FROM EMPLEADOS E JOIN ACUMULADOS A ON A.COD_EMPL = E.COD_EMPL JOIN CONTRATOS C ON C.COD_EMPL = E.COD_EMPL");

// The column each field's condition must name, as the statement above qualifies it.
const std::map<QString, QString>& Columns()
{
    static const std::map<QString, QString> columns = {
        {QStringLiteral("COD_EMPL"), QStringLiteral("E.COD_EMPL")}, {QStringLiteral("NOM_EMPL"), QStringLiteral("E.NOM_EMPL")},
        {QStringLiteral("FEC_PAGO"), QStringLiteral("A.FEC_PAGO")}, {QStringLiteral("VAL_ACUM"), QStringLiteral("VAL_ACUM")},
        {QStringLiteral("COD_EMPR"), QStringLiteral("C.COD_EMPR")}, {QStringLiteral("NUM_LARGO"), QStringLiteral("NUM_LARGO")},
        {QStringLiteral("ACTIVO"), QStringLiteral("ACTIVO")},       {QStringLiteral("FEC_REG"), QStringLiteral("FEC_REG")},
        {QStringLiteral("DESC_CONC"), QStringLiteral("DESC_CONC")},
    };
    return columns;
}

TClientDataSet& DataSet()
{
    static TClientDataSet* ds = [] {
        auto* d = new TClientDataSet(nullptr, QStringLiteral("qbe"));
        d->AddField({QStringLiteral("COD_EMPL"), TFieldType::ftInteger});
        d->AddField({QStringLiteral("NOM_EMPL"), TFieldType::ftString, 60, QStringLiteral("Nombre del Empleado")});
        d->AddField({QStringLiteral("FEC_PAGO"), TFieldType::ftDateTime});
        d->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat});
        d->AddField({QStringLiteral("COD_EMPR"), TFieldType::ftSmallint});
        d->AddField({QStringLiteral("NUM_LARGO"), TFieldType::ftLargeint});
        d->AddField({QStringLiteral("ACTIVO"), TFieldType::ftBoolean});
        d->AddField({QStringLiteral("FEC_REG"), TFieldType::ftTimeStamp});
        d->AddField({QStringLiteral("DESC_CONC"), TFieldType::ftString, 10});
        return d;
    }();
    return *ds;
}

const QStringList kOperadores = {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral("<="),
                                 QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("begins"), QStringLiteral("contains")};

// The LIKE pattern's text with its escapes undone.
QString Unescape(const QString& pattern)
{
    QString out;
    for (qsizetype k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == QLatin1Char('\\') && k + 1 < pattern.size())
            ++k;
        out += pattern[k];
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList lines = input.split(QLatin1Char('\n'));
    const QString flags = lines.takeFirst();
    const QString head = flags.section(QLatin1Char(':'), 0, 0);
    TOpcionesQbe opciones;
    opciones.HayWhere = head.contains(QLatin1Char('W'));
    opciones.SQLUpperCase = head.contains(QLatin1Char('U'));
    if (flags.contains(QLatin1Char(':')))
        opciones.FormatoFecha = flags.section(QLatin1Char(':'), 1);

    std::vector<TCondicionQbe> condiciones;
    for (const QString& line : lines) {
        if (condiciones.size() >= 16)
            break;
        condiciones.push_back({line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1, 1),
                               line.section(QLatin1Char('\t'), 2)});
    }

    // Any text as a statement: a column is the bare field name or an element of its select list.
    for (const TCondicionQbe& c : condiciones) {
        const QString column = ColumnaDeCampo(c.Valor, c.Campo);
        FUZZ_CHECK(column == c.Campo || c.Valor.contains(column));
    }

    TParams valores;
    if (head.contains(QLatin1Char('P')))
        valores.CreateParam(TFieldType::ftInteger, QStringLiteral("COD_EMPR")).SetAsInteger(1);
    const int before = valores.Count();
    const QString formatBefore = FormatSettings.ShortDateFormat;

    // What a valid list must give, condition by condition; and whether it can be refused at all.
    QString expected;
    bool mayRefuse = false;
    for (std::size_t k = 0; k < condiciones.size(); ++k) {
        const TCondicionQbe& c = condiciones[k];
        TField* field = DataSet().FindField(Trim(c.Campo));
        const QString op = Trim(c.Operador).toLower();
        // A value with a NUL or of more than a thousand characters may be refused too: the engines
        // would cut or refuse it.
        const bool unsendable = c.Valor.contains(QChar(0)) || c.Valor.size() > 1000;
        if (!field || !kOperadores.contains(op) || !IsStringType(field->DataType()) || unsendable) {
            mayRefuse = true;
            if (!field || !kOperadores.contains(op))
                break;
        }
        const bool pattern = op == QLatin1String("begins") || op == QLatin1String("contains");
        QString column = Columns().at(field->FieldName().toUpper());
        if (pattern || (opciones.SQLUpperCase && IsStringType(field->DataType())))
            column = QStringLiteral("ZX_UPPER(") + column + QLatin1Char(')');
        const QString name = QStringLiteral(":QBE_") + QString::number(before + int(k) + 1);
        expected += (k == 0 && !opciones.HayWhere) ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ");
        expected += pattern ? QLatin1Char('(') + column + QStringLiteral(" LIKE ") + name + QStringLiteral(" ESCAPE '\\')")
                            : QLatin1Char('(') + column + QLatin1Char(' ') + op + QLatin1Char(' ') + name + QLatin1Char(')');
    }

    QString text;
    try {
        text = ConstruirCondiciones(condiciones, DataSet(), kSentencia, opciones, valores);
    } catch (const Exception& e) {
        FUZZ_CHECK(mayRefuse);
        FUZZ_CHECK(!e.Message().isEmpty());
        FUZZ_CHECK(FormatSettings.ShortDateFormat == formatBefore);
        return 0;
    }
    FUZZ_CHECK(FormatSettings.ShortDateFormat == formatBefore);
    if (text != expected)
        std::fprintf(stderr, "built    [%s]\nexpected [%s]\n", qPrintable(text), qPrintable(expected));
    FUZZ_CHECK(text == expected);

    // Each value is in its parameter, read as the field's type.
    FUZZ_CHECK(valores.Count() == before + int(condiciones.size()));
    for (std::size_t k = 0; k < condiciones.size(); ++k) {
        const TCondicionQbe& c = condiciones[k];
        const TParam& p = valores[before + int(k)];
        FUZZ_CHECK(p.Name() == QStringLiteral("QBE_") + QString::number(before + int(k) + 1));
        const TField* field = DataSet().FindField(Trim(c.Campo));
        const QString op = Trim(c.Operador).toLower();
        const bool pattern = op == QLatin1String("begins") || op == QLatin1String("contains");
        const QString typed = pattern || (opciones.SQLUpperCase && IsStringType(field->DataType())) ? c.Valor.toUpper() : c.Valor;
        if (op == QLatin1String("begins")) {
            FUZZ_CHECK(p.AsString().endsWith(QLatin1Char('%')));
            FUZZ_CHECK(Unescape(p.AsString().chopped(1)) == typed);
        } else if (op == QLatin1String("contains")) {
            FUZZ_CHECK(p.AsString().startsWith(QLatin1Char('%')) && p.AsString().size() >= 2 && p.AsString().endsWith(QLatin1Char('%')));
            FUZZ_CHECK(Unescape(p.AsString().mid(1).chopped(1)) == typed);
        } else if (IsStringType(field->DataType())) {
            FUZZ_CHECK(p.DataType() == TFieldType::ftString && p.AsString() == typed);
        } else if (field->DataType() == TFieldType::ftBoolean) {
            // Read from its words ("sí", "no", ...), not from digits.
            FUZZ_CHECK(p.DataType() == TFieldType::ftLargeint && (p.AsLargeInt() == 0 || p.AsLargeInt() == 1));
        } else if (IsIntegerType(field->DataType())) {
            FUZZ_CHECK(p.DataType() == TFieldType::ftLargeint);
            // The digits typed, the thousands dots aside.
            int64_t value = 0;
            FUZZ_CHECK(TryStrToInt64(QString(c.Valor).remove(QLatin1Char('.')), value) && value == p.AsLargeInt());
            // Within the field's range: the engines never see a value they would refuse.
            if (field->DataType() == TFieldType::ftSmallint)
                FUZZ_CHECK(value >= -32768 && value <= 32767);
            if (field->DataType() == TFieldType::ftInteger)
                FUZZ_CHECK(value >= INT32_MIN && value <= INT32_MAX);
        } else if (field->DataType() == TFieldType::ftFloat) {
            FUZZ_CHECK(p.DataType() == TFieldType::ftFloat);
        } else if (IsDateTimeType(field->DataType())) {
            FUZZ_CHECK(p.DataType() == TFieldType::ftDateTime);
        }
    }

    return 0;
}
