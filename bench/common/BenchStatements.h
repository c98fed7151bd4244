#pragma once
// What the benchmarks share: the report's statements as the plug-in sends them (all eight payroll
// types, no prototype), the binding of their parameters on a bare sqlite3 statement, a step that
// reads every cell, and the clock. Header only.
#include "ReportStatements.h"
#include <sqlite3.h>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

inline constexpr char kPayrollTypesClause[] = "\r\n AND (A.TIP_NOMI IN ('N','V','D','A','C','X','E','P'))";

// The detail statement with its payroll-type clause, and `range` after it.
inline std::string DetailStatement(const std::string& range = {})
{
    return std::string(ReportStatements::kDetail) + kPayrollTypesClause + range;
}

// The grouped statement the export builds from the detail's condition, `range` before its grouping.
inline std::string GroupedStatement(const std::string& range = {})
{
    const std::string detail = DetailStatement();
    std::string sql = std::string(ReportStatements::kGroupedSelect) + ReportStatements::kGroupedSeparator + detail.substr(detail.find("WHERE"));
    sql += range;
    for (const char* part : ReportStatements::kGroupBy)
        sql += part;
    return sql;
}

// The detail's count and sums by concept over the same rows, as the batch takes its totals and
// checks the grouped rows against them.
inline std::string DetailCountStatement()
{
    const std::string detail = DetailStatement();
    return std::string(ReportStatements::kDetailCount) + detail.substr(detail.find("WHERE")) + ReportStatements::kDetailCountEnd;
}

inline std::string Replaced(std::string sql, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = sql.find(from, at)) != std::string::npos; at += to.size())
        sql.replace(at, from.size(), to);
    return sql;
}

// Company 1, no prototype, the period from `from` up to before `dayAfter` (ISO date-time texts).
inline void BindReportParameters(sqlite3_stmt* statement, const std::string& from, const std::string& dayAfter)
{
    auto index = [&](const char* name) { return sqlite3_bind_parameter_index(statement, name); };
    sqlite3_bind_int(statement, index(":PSM_COD_EMPR"), 1);
    sqlite3_bind_int(statement, index(":PSM_COD_PROT"), 0);
    sqlite3_bind_text(statement, index(":PDT_FEC_INIC"), from.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, index(":PDT_FEC_SIGU"), dayAfter.c_str(), -1, SQLITE_TRANSIENT);
}

// Steps through the statement reading every cell, as any holder of the result must; the rows, and
// `onRow` called on each.
inline std::size_t StepAll(sqlite3_stmt* statement, const std::function<void()>& onRow = {})
{
    std::size_t rows = 0;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c)
            if (sqlite3_column_type(statement, c) == SQLITE_TEXT)
                sqlite3_column_text(statement, c);
            else
                sqlite3_column_double(statement, c);
        if (onRow)
            onRow();
    }
    return rows;
}

// A cut between two ranges of the engine's split: an identification type and an employee code.
struct TCut {
    std::string Type, Employee;
};

// The ranges of the engine's split, as the server cuts them: every k-th of the company's active
// contracts by (TIP_DOCU, COD_EMPL), the first range with the NULLs.
inline std::vector<std::string> Ranges(const std::vector<TCut>& candidates, int parts, const std::string& collation)
{
    if (candidates.size() < std::size_t(parts))
        throw std::runtime_error("too few employees to cut");
    std::vector<TCut> cuts;
    for (int k = 1; k < parts; ++k)
        cuts.push_back(candidates[candidates.size() * std::size_t(k) / std::size_t(parts)]);
    std::vector<std::string> ranges;
    for (std::size_t k = 0; k <= cuts.size(); ++k) {
        std::string range;
        const std::string t = "F.TIP_DOCU" + collation;
        if (k > 0)
            range += " AND ((" + t + " > '" + cuts[k - 1].Type + "') OR (" + t + " = '" + cuts[k - 1].Type + "' AND A.COD_EMPL >= "
                     + cuts[k - 1].Employee + "))";
        if (k < cuts.size())
            range += " AND ((F.TIP_DOCU IS NULL) OR (" + t + " < '" + cuts[k].Type + "') OR (" + t + " = '" + cuts[k].Type
                     + "' AND (A.COD_EMPL IS NULL OR A.COD_EMPL < " + cuts[k].Employee + ")))";
        ranges.push_back(range);
    }
    return ranges;
}

inline std::string CandidatesSql(const std::string& collation)
{
    return "SELECT DISTINCT F.TIP_DOCU" + collation + " AS TIP_DOCU, F.COD_EMPL FROM BI_EMPLE F, NM_CONTR B WHERE (B.COD_EMPR = 1) AND (B.IND_ACTI = 'A') "
    "AND (F.COD_EMPR = B.COD_EMPR) AND (F.COD_EMPL = B.COD_EMPL) AND F.TIP_DOCU IS NOT NULL ORDER BY 1, 2";
}

inline double Seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace bench
