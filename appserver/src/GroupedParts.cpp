#include "GroupedParts.h"
#include "ReadSession.h"
#include "appserver/SqlText.h"
#include "vcl/Exceptions.h"
#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>

namespace appserver {
namespace {

// The bounds a part adds; no statement of the report names them.
const char* const FromType = "ZXP_DESDE_TIPO";
const char* const FromEmployee = "ZXP_DESDE_EMPL";
const char* const ToType = "ZXP_HASTA_TIPO";
const char* const ToEmployee = "ZXP_HASTA_EMPL";

// The company's employees with an active contract, the ones the grouped statement reads, in the
// order of the parts: the cuts fall among them so that each part gets about as many.
QString CutCandidatesSql(const QString& company, const QString& collation)
{
    return QStringLiteral(
               "SELECT DISTINCT F.TIP_DOCU%2 AS TIP_DOCU, F.COD_EMPL AS COD_EMPL FROM BI_EMPLE F, NM_CONTR B "
               "WHERE (B.COD_EMPR = :%1) AND (B.IND_ACTI = 'A') AND (F.COD_EMPR = B.COD_EMPR) AND (F.COD_EMPL = B.COD_EMPL) "
               "ORDER BY 1 NULLS FIRST, 2")
        .arg(company, collation);
}

struct TCut {
    QString Type;
    TParam Employee;
};

// Where a statement of either shape takes the parts' bounds, and what they bound.
struct TCutShape {
    qsizetype ConditionAt = -1; // the bounds go just before this, joined with AND
    QString FixedParameter;     // the company's
    QString DocumentType;
    QString Employee;
};

// Up to parts - 1 cuts, strictly rising; none when the candidates cannot be read.
std::vector<TCut> Cuts(Backend& backend, const TCutShape& shape, const TParams& params, int parts)
{
    TDataPacketPtr candidates;
    try {
        candidates = backend.Query(CutCandidatesSql(shape.FixedParameter, backend.ByteOrderCollation()), params);
    } catch (const EDatabaseError&) {
        return {}; // not the report's tables: the statement runs whole and tells its own failures
    }
    if (candidates->Columns.size() != 2 || !IsStringType(candidates->Columns[0].DataType))
        return {};
    const TColumnData& types = candidates->Columns[0];
    const TColumnData& employees = candidates->Columns[1];
    const std::size_t rows = candidates->RowCount();
    std::vector<TCut> cuts;
    std::size_t next = 0;
    for (int k = 1; k < parts; ++k) {
        // A null cannot bound a part: those rows go to the part before.
        std::size_t row = std::max(next, rows * std::size_t(k) / std::size_t(parts));
        while (row < rows && (types.IsNull(row) || employees.IsNull(row)))
            ++row;
        if (row == 0 || row >= rows)
            continue;
        TCut cut{QString::fromUtf8(types.StringAt(row).data(), qsizetype(types.StringAt(row).size())), TParam()};
        if (IsIntegerType(employees.DataType))
            cut.Employee.SetAsLargeInt(employees.IntAt(row));
        else if (employees.DataType == TFieldType::ftFloat)
            cut.Employee.SetAsFloat(employees.FloatAt(row));
        else
            return {};
        cuts.push_back(std::move(cut));
        next = row + 1;
    }
    return cuts;
}

void AddBound(TParams& params, const char* typeName, const char* employeeName, const TCut& cut)
{
    params.CreateParam(TFieldType::ftString, QLatin1String(typeName)).SetAsString(cut.Type);
    params.CreateParam(cut.Employee.DataType(), QLatin1String(employeeName)).AssignValue(cut.Employee);
}

// Part k takes the rows from cut k - 1 on and before cut k, by (type, employee) in the order
// OrderRowsByColumns gives: a null before every value.
std::vector<TPartStatement> PartStatements(const QString& sql, const TCutShape& shape, const TParams& params,
                                           const std::vector<TCut>& cuts, const QString& collation)
{
    const QString type = shape.DocumentType;
    const QString ordered = type + collation;
    const QString employee = shape.Employee;
    const QString from = QStringLiteral("((%1 > :%3) OR (%1 = :%3 AND %2 >= :%4))").arg(ordered, employee, QLatin1String(FromType),
                                                                                       QLatin1String(FromEmployee));
    const QString before = QStringLiteral("((%1 IS NULL) OR (%2 < :%4) OR (%2 = :%4 AND (%3 IS NULL OR %3 < :%5)))")
                               .arg(type, ordered, employee, QLatin1String(ToType), QLatin1String(ToEmployee));
    std::vector<TPartStatement> parts(cuts.size() + 1);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        QString condition;
        parts[k].Params.Assign(params);
        if (k > 0) {
            condition += QStringLiteral(" AND ") + from;
            AddBound(parts[k].Params, FromType, FromEmployee, cuts[k - 1]);
        }
        if (k < cuts.size()) {
            condition += QStringLiteral(" AND ") + before;
            AddBound(parts[k].Params, ToType, ToEmployee, cuts[k]);
        }
        parts[k].Sql = sql.left(shape.ConditionAt) + condition + QLatin1Char(' ') + sql.mid(shape.ConditionAt);
    }
    return parts;
}

// A column's type in the whole result. Columns typed by their values (an expression without a
// declared type) may differ by part: as in one result, a real makes integers reals and a text
// makes numbers texts; a part with nothing but nulls has no say.
TFieldType JoinedType(const std::vector<TPartResult>& parts, std::size_t c)
{
    std::optional<TFieldType> valued;
    bool real = false, text = false;
    for (const TPartResult& part : parts) {
        const TColumnData& column = part.Packet->Columns[c];
        bool values = false;
        for (std::size_t row = 0; row < column.RowCount() && !values; ++row)
            values = !column.IsNull(row);
        if (!values)
            continue;
        valued = valued.value_or(column.DataType);
        real = real || column.DataType == TFieldType::ftFloat;
        text = text || IsStringType(column.DataType);
    }
    if (!valued)
        return parts.front().Packet->Columns[c].DataType;
    return text ? TFieldType::ftString : real ? TFieldType::ftFloat : *valued;
}

std::string NumberText(const TColumnData& column, std::size_t row)
{
    if (IsIntegerType(column.DataType))
        return std::to_string(column.IntAt(row));
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, column.FloatAt(row));
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

void AppendCells(TColumnData& to, const TColumnData& from)
{
    const bool textFromNumbers = IsStringType(to.DataType) && !IsStringType(from.DataType);
    for (std::size_t row = 0; row < from.RowCount(); ++row) {
        if (from.IsNull(row))
            to.AppendNull();
        else if (textFromNumbers)
            to.AppendString(NumberText(from, row));
        else if (IsStringType(to.DataType))
            to.AppendString(from.StringAt(row));
        else if (IsIntegerType(to.DataType) || to.DataType == TFieldType::ftBoolean)
            to.AppendInt(from.IntAt(row));
        else if (IsIntegerType(from.DataType))
            to.AppendFloat(double(from.IntAt(row)));
        else
            to.AppendFloat(from.FloatAt(row));
    }
}

// One column of the whole: the first part's taken as it is when it has the whole's type.
TColumnData JoinedColumn(std::vector<TPartResult>& parts, std::size_t c, std::size_t rows)
{
    const TFieldType type = JoinedType(parts, c);
    TColumnData& first = parts.front().Packet->Columns[c];
    TColumnData joined;
    std::size_t next = 0;
    if (first.DataType == type) {
        joined = std::move(first);
        next = 1;
    } else {
        joined = first.EmptyCopy();
        joined.DataType = type;
    }
    joined.Reserve(rows);
    for (; next < parts.size(); ++next)
        AppendCells(joined, parts[next].Packet->Columns[c]);
    return joined;
}

// The parts one after the other, their columns joined on threads of their own; `ordered` when
// each part's rows are in the order of their columns and the whole is to be.
TDataPacketPtr Joined(std::vector<TPartResult>& parts, bool ordered)
{
    auto packet = std::make_shared<TDataPacket>();
    const std::size_t columns = parts.front().Packet->Columns.size();
    std::size_t rows = 0;
    std::vector<std::size_t> starts;
    for (const TPartResult& part : parts) {
        if (part.Packet->Columns.size() != columns)
            throw EDatabaseError(QStringLiteral("Las partes de la consulta agrupada no tienen las mismas columnas."));
        starts.push_back(rows);
        rows += part.Packet->RowCount();
    }
    TReadSessionEvent event{TReadSessionEvent::Joined, 0, parts.size(), {}};
    for (const TPartResult& part : parts)
        event.PartRows.push_back(part.Packet->RowCount());
    packet->Columns.resize(columns);
    std::atomic<std::size_t> nextColumn{0};
    TPartRunner runner;
    runner.Run(std::min<std::size_t>(parts.size(), columns), [&](std::size_t) {
        for (std::size_t c; (c = nextColumn.fetch_add(1)) < columns;)
            packet->Columns[c] = JoinedColumn(parts, c, rows);
    });
    TTextRepairs repairs;
    for (const TPartResult& part : parts)
        repairs.Merge(part.Repairs);
    repairs.AddNotices(*packet);
    if (ordered)
        OrderRowsByColumns(*packet, starts);
    ObserveReadSession(event);
    return packet;
}

bool NamesABound(const QString& sql)
{
    for (const QString& name : RewriteNamedParameters(sql).Names)
        for (const char* bound : {FromType, FromEmployee, ToType, ToEmployee})
            if (name.compare(QLatin1String(bound), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

std::optional<std::vector<TPartResult>> InParts(Backend& backend, const QString& sql, const TParams& params, int parts,
                                                const std::optional<TCutShape>& shape,
                                                const std::function<void(TDataPacket&)>& eachPart)
{
    if (!shape || NamesABound(sql) || !params.FindParam(shape->FixedParameter))
        return std::nullopt;
    const std::vector<TCut> cuts = Cuts(backend, *shape, params, parts);
    if (cuts.empty())
        return std::nullopt;
    return backend.QueryParts(PartStatements(sql, *shape, params, cuts, backend.ByteOrderCollation()), eachPart);
}

} // namespace

TDataPacketPtr QueryGrouped(Backend& backend, const QString& sql, const TParams& params)
{
    const int parts = QueryParts();
    if (parts > 1) {
        std::optional<TCutShape> shape;
        if (const std::optional<TGroupedShape> grouped = FindGroupedShape(sql))
            shape = TCutShape{grouped->GroupByAt, grouped->FixedParameter, grouped->DocumentType, grouped->Employee};
        if (std::optional<std::vector<TPartResult>> results =
                InParts(backend, sql, params, parts, shape, [](TDataPacket& part) { OrderRowsByColumns(part); }))
            return Joined(*results, true);
    }
    TDataPacketPtr packet = backend.Query(sql, params);
    OrderRowsByColumns(*packet);
    return packet;
}

TDataPacketPtr QueryDetail(Backend& backend, const QString& sql, const TParams& params)
{
    const int parts = QueryParts();
    if (parts > 1) {
        std::optional<TCutShape> shape;
        if (const std::optional<TDetailShape> detail = FindDetailShape(sql))
            shape = TCutShape{detail->WhereEndsAt, detail->FixedParameter, detail->DocumentType, detail->Employee};
        // Each part keeps its engine's order: the parts in the order of their cuts are as near to
        // the statement's own order as a split by employee gets, and the same run to run.
        if (std::optional<std::vector<TPartResult>> results = InParts(backend, sql, params, parts, shape, [](TDataPacket&) {}))
            return Joined(*results, false);
    }
    return backend.Query(sql, params);
}

} // namespace appserver
