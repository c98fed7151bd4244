#include "GroupedParts.h"
#include "PartPlan.h"
#include "PartRunner.h"
#include "appserver/SqlText.h"
#include "vcl/Exceptions.h"
#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <map>
#include <mutex>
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

// The candidates in the order of the parts; null when they cannot be read or cut by.
TDataPacketPtr Candidates(Backend& backend, const TCutShape& shape, const TParams& params)
{
    TDataPacketPtr candidates;
    try {
        candidates = backend.Query(CutCandidatesSql(shape.FixedParameter, backend.ByteOrderCollation()), params);
    } catch (const EDatabaseError&) {
        return nullptr; // not the report's tables: the statement runs whole and tells its own failures
    }
    if (candidates->Columns.size() != 2 || !IsStringType(candidates->Columns[0].DataType))
        return nullptr;
    const TFieldType employee = candidates->Columns[1].DataType;
    if (!IsIntegerType(employee) && employee != TFieldType::ftFloat)
        return nullptr;
    return candidates;
}

// The first candidate from `row` on that can bound a part (a null cannot: those rows go to the
// part before), or the candidates' count.
std::size_t CutRowFrom(const TDataPacket& candidates, std::size_t row)
{
    const TColumnData& types = candidates.Columns[0];
    const TColumnData& employees = candidates.Columns[1];
    while (row < candidates.RowCount() && (types.IsNull(row) || employees.IsNull(row)))
        ++row;
    return row;
}

TCut CutAt(const TDataPacket& candidates, std::size_t row)
{
    const TColumnData& types = candidates.Columns[0];
    const TColumnData& employees = candidates.Columns[1];
    TCut cut{QString::fromUtf8(types.StringAt(row).data(), qsizetype(types.StringAt(row).size())), TParam()};
    if (IsIntegerType(employees.DataType))
        cut.Employee.SetAsLargeInt(employees.IntAt(row));
    else
        cut.Employee.SetAsFloat(employees.FloatAt(row));
    return cut;
}

// Up to parts - 1 cuts, strictly rising, every k-th candidate.
std::vector<TCut> Cuts(const TDataPacket& candidates, int parts)
{
    const std::size_t rows = candidates.RowCount();
    std::vector<TCut> cuts;
    std::size_t next = 0;
    for (int k = 1; k < parts; ++k) {
        const std::size_t row = CutRowFrom(candidates, std::max(next, rows * std::size_t(k) / std::size_t(parts)));
        if (row == 0 || row >= rows)
            continue;
        cuts.push_back(CutAt(candidates, row));
        next = row + 1;
    }
    return cuts;
}

void AddBound(TParams& params, const char* typeName, const char* employeeName, const TCut& cut)
{
    params.CreateParam(TFieldType::ftString, QLatin1String(typeName)).SetAsString(cut.Type);
    params.CreateParam(cut.Employee.DataType(), QLatin1String(employeeName)).AssignValue(cut.Employee);
}

// A part takes the rows from `from` on and before `to` (none: no bound), by (type, employee) in
// the order OrderRowsByColumns gives: a null before every value.
TPartStatement PartStatement(const QString& sql, const TCutShape& shape, const TParams& params, const TCut* from, const TCut* to,
                             const QString& collation)
{
    const QString type = shape.DocumentType;
    const QString ordered = type + collation;
    const QString employee = shape.Employee;
    TPartStatement part;
    QString condition;
    part.Params.Assign(params);
    if (from) {
        condition += QStringLiteral(" AND ((%1 > :%3) OR (%1 = :%3 AND %2 >= :%4))")
                         .arg(ordered, employee, QLatin1String(FromType), QLatin1String(FromEmployee));
        AddBound(part.Params, FromType, FromEmployee, *from);
    }
    if (to) {
        condition += QStringLiteral(" AND ((%1 IS NULL) OR (%2 < :%4) OR (%2 = :%4 AND (%3 IS NULL OR %3 < :%5)))")
                         .arg(type, ordered, employee, QLatin1String(ToType), QLatin1String(ToEmployee));
        AddBound(part.Params, ToType, ToEmployee, *to);
    }
    // What the range says of each table on its own, said again: the range above, an OR over two
    // tables, is only a filter of every row read, so each part would cost almost the whole
    // statement's reading. The types bound the employees read; between two cuts of one type the
    // range is a range of employees, which the engine takes to the contracts' key through the
    // joins, reading only the part's employees.
    if (from)
        condition += QStringLiteral(" AND (%1 >= :%2)").arg(ordered, QLatin1String(FromType));
    if (to)
        condition += QStringLiteral(" AND (%1 IS NULL OR %2 <= :%3)").arg(type, ordered, QLatin1String(ToType));
    if (from && to && from->Type == to->Type)
        condition += QStringLiteral(" AND (%1 >= :%2 AND %1 < :%3)").arg(employee, QLatin1String(FromEmployee), QLatin1String(ToEmployee));
    part.Sql = sql.left(shape.ConditionAt) + condition + QLatin1Char(' ') + sql.mid(shape.ConditionAt);
    return part;
}

std::vector<TPartStatement> PartStatements(const QString& sql, const TCutShape& shape, const TParams& params,
                                           const std::vector<TCut>& cuts, const QString& collation)
{
    std::vector<TPartStatement> parts;
    for (std::size_t k = 0; k <= cuts.size(); ++k)
        parts.push_back(PartStatement(sql, shape, params, k > 0 ? &cuts[k - 1] : nullptr, k < cuts.size() ? &cuts[k] : nullptr,
                                      collation));
    return parts;
}

// Each part on a reader of its own, all of them kept; nothing when the session cannot be had.
std::optional<std::vector<TPartResult>> ReadEveryPart(Backend& backend, std::vector<TPartStatement> statements,
                                                      const std::function<void(TDataPacket&)>& eachPart)
{
    std::vector<TPartResult> results(statements.size());
    std::atomic<std::size_t> next{0};
    TPartPlan plan;
    plan.Readers = statements.size();
    plan.NextPart = [&]() -> std::optional<TNumberedPart> {
        const std::size_t k = next.fetch_add(1);
        if (k >= statements.size())
            return std::nullopt;
        return TNumberedPart{k, std::move(statements[k])};
    };
    plan.PartRead = [&](std::size_t k, TPartResult& result) {
        eachPart(*result.Packet);
        results[k] = std::move(result);
    };
    if (!backend.QueryParts(plan))
        return std::nullopt;
    return results;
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
        if (textFromNumbers && !from.IsNull(row))
            to.AppendString(NumberText(from, row));
        else
            to.AppendCellFrom(from, row);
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
    TReadSessionEvent event{TReadSessionEvent::Joined, 0, parts.size(), {}, 0, 0};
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
    const TDataPacketPtr candidates = Candidates(backend, *shape, params);
    if (!candidates)
        return std::nullopt;
    const std::vector<TCut> cuts = Cuts(*candidates, parts);
    if (cuts.empty())
        return std::nullopt;
    return ReadEveryPart(backend, PartStatements(sql, *shape, params, cuts, backend.ByteOrderCollation()), eachPart);
}

// The rows of a packet from `first` to before `last`, with its columns.
TDataPacketPtr RowsOf(const TDataPacket& packet, std::size_t first, std::size_t last)
{
    auto block = std::make_shared<TDataPacket>();
    for (const TColumnData& column : packet.Columns) {
        TColumnData& to = block->Columns.emplace_back(column.EmptyCopy());
        to.Reserve(last - first);
        for (std::size_t row = first; row < last; ++row)
            to.AppendCellFrom(column, row);
    }
    return block;
}

// Part sizes of a read in blocks. The first parts take a fixed number of employees; the next ones
// as many as make about kPartRows grouped rows at the rows per employee seen so far, so that a
// part, and the few held at once, stay a few MB whatever the result's size, while a part still
// has enough rows that its statement's own cost (a range seek, the sort's start) is small beside
// them. The clamp keeps an odd first estimate (employees without payments) from making parts of
// one employee or of the whole.
constexpr std::size_t kFirstPartEmployees = 64;
constexpr std::size_t kPartRows = 16384;
constexpr std::size_t kFewestPartEmployees = 8;
constexpr std::size_t kMostPartEmployees = 4096;
// The rows of a block cut from a whole result.
constexpr std::size_t kBlockRows = kPartRows;

// The grouped statement read in many parts, each a range of the candidates, taken by the readers
// in turn and handed over in order on the calling thread. Readers wait when they are
// 2 × readers parts ahead of the calling thread: the parts held are bounded, not the result.
class TStreamedParts {
public:
    TStreamedParts(const QString& sql, const TCutShape& shape, const TParams& params, TDataPacketPtr candidates,
                   const QString& collation, std::size_t readers, const TBlockRead& read)
        : FSql(sql), FShape(shape), FParams(params), FCandidates(std::move(candidates)), FCollation(collation),
          FAhead(2 * readers), FRead(read), FForcedEmployees(ForcedPartEmployees())
    {
    }

    std::optional<TNumberedPart> Next()
    {
        std::unique_lock lock(FMutex);
        FChanged.wait(lock, [&] { return FStopping || FAllTaken || FEnds.size() < FHanded + FAhead; });
        if (FStopping || FAllTaken)
            return std::nullopt;
        const std::size_t rows = FCandidates->RowCount();
        const std::size_t start = FEnds.empty() ? 0 : FEnds.back();
        const std::size_t end = CutRowFrom(*FCandidates, std::min(rows, start + std::max<std::size_t>(1, PartEmployees())));
        std::optional<TCut> from, to;
        if (start > 0)
            from = CutAt(*FCandidates, start);
        if (end < rows)
            to = CutAt(*FCandidates, end);
        else
            FAllTaken = true;
        TNumberedPart part{FEnds.size(), PartStatement(FSql, FShape, FParams, from ? &*from : nullptr, to ? &*to : nullptr, FCollation)};
        FEnds.push_back(FAllTaken ? rows : end);
        FChanged.notify_all();
        return part;
    }

    // On the reader's thread: put in the order of its columns there.
    void Read(std::size_t index, TPartResult& result)
    {
        OrderRowsByColumns(*result.Packet);
        const std::lock_guard lock(FMutex);
        FRowsSeen += result.Packet->RowCount();
        FEmployeesSeen += FEnds[index] - (index == 0 ? 0 : FEnds[index - 1]);
        FReady.emplace(index, std::move(result));
        FChanged.notify_all();
    }

    // On the calling thread: the parts in order, each with rows as one block.
    bool Consume()
    {
        TDataPacketPtr empty;
        for (bool go = true; go;) {
            TPartResult part;
            TReadSessionEvent event{TReadSessionEvent::Received, 0, FAhead / 2, {}, 0, 0};
            double done = 1;
            {
                std::unique_lock lock(FMutex);
                FChanged.wait(lock, [&] { return FStopping || FReady.count(FHanded) || (FAllTaken && FHanded == FEnds.size()); });
                if (FStopping)
                    return true; // the failure is the runner's to raise
                if (FAllTaken && FHanded == FEnds.size())
                    break;
                auto ready = FReady.find(FHanded);
                part = std::move(ready->second);
                FReady.erase(ready);
                event.Part = FHanded;
                if (FCandidates->RowCount() > 0)
                    done = double(FEnds[FHanded]) / double(FCandidates->RowCount());
            }
            FRepairs.Merge(part.Repairs);
            if (part.Packet->RowCount() > 0) {
                go = Hand(part.Packet, done);
            } else {
                empty = std::move(part.Packet);
            }
            part.Packet.reset();
            {
                const std::lock_guard lock(FMutex);
                event.InFlight = FEnds.size() - FHanded; // what the readers took while it was handed over
                ++FHanded;
            }
            FChanged.notify_all();
            ObserveReadSession(event);
        }
        // The last parts may be empty: an empty block then says that the reading is done.
        if (empty && !FStopped && FLastDone < 1)
            Hand(empty, 1);
        return !FStopped;
    }

    void Stop()
    {
        const std::lock_guard lock(FMutex);
        FStopping = true;
        FChanged.notify_all();
    }

    std::vector<QString> Notices() const
    {
        TDataPacket told;
        FRepairs.AddNotices(told);
        return told.Notices;
    }
    bool Stopped() const { return FStopped; }

private:
    bool Hand(const TDataPacketPtr& block, double done)
    {
        FLastDone = done;
        FStopped = FRead.Receive && !FRead.Receive(block, done);
        return !FStopped;
    }

    // Under FMutex.
    std::size_t PartEmployees() const
    {
        if (FForcedEmployees > 0)
            return FForcedEmployees;
        if (FRowsSeen == 0 || FEmployeesSeen == 0)
            return kFirstPartEmployees;
        const double rowsPerEmployee = double(FRowsSeen) / double(FEmployeesSeen);
        return std::clamp(std::size_t(double(kPartRows) / rowsPerEmployee), kFewestPartEmployees, kMostPartEmployees);
    }

    const QString FSql;
    const TCutShape FShape;
    const TParams& FParams;
    const TDataPacketPtr FCandidates;
    const QString FCollation;
    const std::size_t FAhead;
    const TBlockRead& FRead;
    const std::size_t FForcedEmployees;

    std::mutex FMutex;
    std::condition_variable FChanged;
    std::vector<std::size_t> FEnds; // by part taken: the candidate it ends before
    std::map<std::size_t, TPartResult> FReady;
    std::size_t FHanded = 0;
    std::size_t FRowsSeen = 0, FEmployeesSeen = 0;
    bool FAllTaken = false, FStopping = false;
    // The calling thread's own.
    TTextRepairs FRepairs;
    double FLastDone = 0;
    bool FStopped = false;
};

std::optional<TCutShape> GroupedCutShape(const QString& sql)
{
    if (const std::optional<TGroupedShape> grouped = FindGroupedShape(sql))
        return TCutShape{grouped->GroupByAt, grouped->FixedParameter, grouped->DocumentType, grouped->TypesEmployee.isEmpty() ? grouped->Employee : grouped->TypesEmployee};
    return std::nullopt;
}

} // namespace

std::optional<TBlockReadResult> QueryGroupedInBlocks(Backend& backend, const QString& sql, const TParams& params,
                                                     const TBlockRead& read, const std::vector<TSideQuery>& sides)
{
    // One reader is a session too: its side statements then read the same state before its parts.
    const TReaderShare share = ShareConnections(backend, std::size_t(QueryParts()), sides.size());
    const std::size_t readers = share.Readers;
    const std::optional<TCutShape> shape = GroupedCutShape(sql);
    if (readers == 0 || !shape || NamesABound(sql) || !params.FindParam(shape->FixedParameter))
        return std::nullopt;
    TDataPacketPtr candidates = Candidates(backend, *shape, params);
    if (!candidates)
        return std::nullopt;
    TStreamedParts stream(sql, *shape, params, std::move(candidates), backend.ByteOrderCollation(), readers, read);
    TBlockReadResult result;
    result.SideResults.resize(sides.size());
    result.SideFailures.resize(sides.size());
    TPartPlan plan;
    plan.Readers = readers;
    plan.SideConnections = share.SideConnections;
    plan.NextPart = [&] { return stream.Next(); };
    plan.PartRead = [&](std::size_t index, TPartResult& part) { stream.Read(index, part); };
    for (const TSideQuery& side : sides)
        plan.SideStatements.push_back(side.Statement);
    plan.SideRead = [&](std::size_t side, const TDataPacketPtr& packet, const QString& failure) {
        if (packet && sides[side].Ordered)
            OrderRowsByColumns(*packet);
        result.SideResults[side] = packet;
        result.SideFailures[side] = failure;
    };
    plan.Consume = [&] { return stream.Consume(); };
    plan.OnStop = [&] { stream.Stop(); };
    plan.HandsOverAsRead = true;
    if (!backend.QueryParts(plan))
        return std::nullopt;
    result.Notices = stream.Notices();
    result.Stopped = stream.Stopped();
    return result;
}

bool HandOverInBlocks(const TDataPacket& whole, const TBlockRead& read)
{
    const std::size_t rows = whole.RowCount();
    for (std::size_t first = 0; first < rows || first == 0; first += kBlockRows) {
        const std::size_t last = std::min(rows, first + kBlockRows);
        if (read.Receive && !read.Receive(RowsOf(whole, first, last), rows == 0 ? 1.0 : double(last) / double(rows)))
            return false;
        if (last == rows)
            break;
    }
    return true;
}

TDataPacketPtr QueryGrouped(Backend& backend, const QString& sql, const TParams& params)
{
    const int parts = int(ShareConnections(backend, std::size_t(QueryParts()), 0).Readers);
    if (parts > 1) {
        if (std::optional<std::vector<TPartResult>> results =
                InParts(backend, sql, params, parts, GroupedCutShape(sql), [](TDataPacket& part) { OrderRowsByColumns(part); }))
            return Joined(*results, true);
    }
    TDataPacketPtr packet = backend.Query(sql, params);
    OrderRowsByColumns(*packet);
    return packet;
}

TDataPacketPtr QueryDetail(Backend& backend, const QString& sql, const TParams& params)
{
    const int parts = int(ShareConnections(backend, std::size_t(QueryParts()), 0).Readers);
    if (parts > 1) {
        std::optional<TCutShape> shape;
        if (const std::optional<TDetailShape> detail = FindDetailShape(sql))
            shape = TCutShape{detail->WhereEndsAt, detail->FixedParameter, detail->DocumentType, detail->TypesEmployee.isEmpty() ? detail->Employee : detail->TypesEmployee};
        // Each part keeps its engine's order: the parts in the order of their cuts are as near to
        // the statement's own order as a split by employee gets, and the same run to run.
        if (std::optional<std::vector<TPartResult>> results = InParts(backend, sql, params, parts, shape, [](TDataPacket&) {}))
            return Joined(*results, false);
    }
    return backend.Query(sql, params);
}

} // namespace appserver
