#pragma once
// Pure text helpers over SQL statements: no connection, no engine. They know the lexical forms that
// can hide a colon or a semicolon: '...' with '' escapes, E'...' with backslash escapes, "quoted
// identifiers", $tag$ dollar quotes $tag$, -- line comments and /* nested block comments */.
#include "appserver/AppServerExport.h"
#include <QString>
#include <QStringList>
#include <optional>

namespace appserver {

struct TRewrittenSql {
    QString Sql;        // the statement with :NAME replaced by $1, $2, ...
    QStringList Names;  // Names[k] is the parameter numbered k + 1, as first written
};

// Rewrites named parameters (:NAME) to numbered ones ($n) for PostgreSQL. The same name, without
// regard to case, gets the same number. Literals, quoted identifiers, comments and the :: cast are
// left untouched. A blank goes before a number that would otherwise join the word or '$' before it.
APPSERVER_EXPORT TRewrittenSql RewriteNamedParameters(const QString& sql);

// True when the statement calls the function `name` (without regard to case, unqualified), outside
// literals, quoted identifiers and comments.
APPSERVER_EXPORT bool CallsFunction(const QString& sql, const QString& name);

// Writes each such call "name(arguments)" as open + arguments + close, calls inside the arguments
// too; everything else is left as it is. A call left unclosed keeps its open text.
APPSERVER_EXPORT QString RewriteFunctionCalls(const QString& sql, const QString& name, const QString& open, const QString& close);

// The first word of the statement after blanks and comments, in upper case; "(" when it opens with
// a parenthesis; empty when there is nothing but blanks and comments.
APPSERVER_EXPORT QString FirstKeyword(const QString& sql);

// True when the text holds nothing but blanks, comments and semicolons.
bool OnlyBlanksAndComments(const QString& sql);

// True when something other than blanks, comments and semicolons follows the first top-level
// semicolon, that is, when the text holds a second statement.
APPSERVER_EXPORT bool HasSecondStatement(const QString& sql);

// The report's grouped statement in the form the server can cut into parts by employee: one
// top-level SELECT whose select list and GROUP BY both begin with the same three columns, the
// first fixed by a term of the WHERE to one parameter ("A.COD_EMPR = :PSM_COD_EMPR"), the second
// a TIP_DOCU and the third a COD_EMPL, the GROUP BY nothing but plain columns to the end. The
// WHERE has no top-level OR, so a condition joined with AND just before GROUP BY narrows it.
struct TGroupedShape {
    qsizetype GroupByAt = -1; // where GROUP BY starts
    QString FixedParameter;   // the parameter that fixes the first column, as written
    QString DocumentType;     // the second column, as "F.TIP_DOCU"
    QString Employee;         // the third, as "A.COD_EMPL"
    // The type's table's own COD_EMPL when the WHERE's terms make it equal to Employee, as
    // "F.COD_EMPL": a range on it and the type bounds one table alone; empty otherwise.
    QString TypesEmployee;
};
APPSERVER_EXPORT std::optional<TGroupedShape> FindGroupedShape(const QString& sql);

// The report's detail statement in the form the server can cut into parts by employee: one
// top-level SELECT of plain columns (an alias allowed) among which a TIP_DOCU and a COD_EMPL, then
// FROM and a WHERE that ends the statement, fixes the COD_EMPR of the employee column's table to
// one parameter and has no top-level OR, so a condition joined with AND at its end narrows it.
// Nothing else at the top level: no GROUP BY, ORDER BY, LIMIT, set operation or locking clause.
struct TDetailShape {
    qsizetype WhereEndsAt = -1; // just after the WHERE's last code, before any semicolon or comment
    QString FixedParameter;     // the parameter that fixes the company, as written
    QString DocumentType;       // the first TIP_DOCU of the select list, as "F.TIP_DOCU"
    QString Employee;           // its first COD_EMPL, as "A.COD_EMPL"
    QString TypesEmployee;      // as TGroupedShape's
};
APPSERVER_EXPORT std::optional<TDetailShape> FindDetailShape(const QString& sql);

} // namespace appserver
