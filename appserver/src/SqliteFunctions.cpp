// The functions registered on every SQLite connection of the backend.
#include "SqliteFunctions.h"
#include "vcl/AppServer.h"
#include "vcl/DateTime.h"
#include "vcl/DecimalSum.h"
#include "vcl/Exceptions.h"
#include "vcl/SysUtils.h"
#include <sqlite3.h>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace appserver {
namespace {

// sum() as exact decimal arithmetic: SQLite's own adds in binary floating point, so that amounts of
// two decimals would sum to 220057.30000000002. Each value counts as its shortest decimal text;
// the result is the double nearest the exact sum (an infinity when none holds it, which the fetch
// refuses with the row named), or an integer when every value was one and the sum fits.
struct TExactSumState {
    TDecimalSum* Sum;
};

void ExactSumStep(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_value* argument = arguments[0];
    const int type = sqlite3_value_numeric_type(argument);
    if (type == SQLITE_NULL)
        return;
    auto* state = static_cast<TExactSumState*>(sqlite3_aggregate_context(context, sizeof(TExactSumState)));
    try {
        if (!state)
            throw std::bad_alloc();
        if (!state->Sum)
            state->Sum = new TDecimalSum();
        if (type == SQLITE_INTEGER)
            state->Sum->Add(int64_t(sqlite3_value_int64(argument)));
        else if (type == SQLITE_FLOAT)
            state->Sum->Add(sqlite3_value_double(argument));
        else
            state->Sum->Add(std::nan("")); // a text or a blob is no amount: never 0, as SQLite's sum would take it
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void ExactSumFinal(sqlite3_context* context)
{
    auto* state = static_cast<TExactSumState*>(sqlite3_aggregate_context(context, 0));
    if (!state || !state->Sum) {
        sqlite3_result_null(context);
        return;
    }
    std::unique_ptr<TDecimalSum> sum(state->Sum);
    state->Sum = nullptr;
    try {
        int64_t integer = 0;
        const double value = sum->ToDouble();
        if (sum->IsInteger(integer))
            sqlite3_result_int64(context, integer);
        else if (std::isnan(value)) // SQLite would hand a NaN over as NULL: a sum of nothing
            sqlite3_result_error(context, "entre los valores que se suman hay un texto o un valor binario, que no es un número", -1);
        else
            sqlite3_result_double(context, value);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// ZX_IS_TIMESTAMP: 1 for a null or a text of the canonical form. Ranges compare the stored texts
// with "YYYY-MM-DD HH:MM:SS" bounds: any other form (a bare date, a 'T', a day first, a number)
// would sort outside the day it means.
void TimestampFormFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_value* argument = arguments[0];
    const int type = sqlite3_value_type(argument);
    bool canonical = type == SQLITE_NULL;
    if (type == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argument));
        const std::size_t bytes = std::size_t(sqlite3_value_bytes(argument));
        TDateTime read;
        canonical = text && bytes >= 19 && text[10] == ' ' && (bytes == 19 || (bytes > 20 && text[19] == '.'))
                    && IsoTextToDateTime(text, bytes, read);
    }
    sqlite3_result_int(context, canonical ? 1 : 0);
}

// ZX_UPPER: the full Unicode upper case the criteria compare texts in, the framework's UpperCase.
// Pure ASCII, most of a payroll's texts, is done on the bytes: a scan of a million rows must not
// pay for a QString per value.
void UpperCaseFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_value* argument = arguments[0];
    if (sqlite3_value_type(argument) != SQLITE_TEXT) {
        sqlite3_result_value(context, argument); // NULL, numbers and blobs have no case
        return;
    }
    const auto* text = sqlite3_value_text(argument);
    const int bytes = sqlite3_value_bytes(argument);
    if (!text) {
        sqlite3_result_error_nomem(context);
        return;
    }
    bool ascii = true;
    bool lower = false;
    for (int i = 0; i < bytes && ascii; ++i) {
        ascii = text[i] < 0x80;
        lower = lower || (text[i] >= 'a' && text[i] <= 'z');
    }
    if (ascii && !lower) {
        sqlite3_result_value(context, argument);
        return;
    }
    if (ascii) {
        auto* upper = static_cast<char*>(sqlite3_malloc(bytes));
        if (!upper) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int i = 0; i < bytes; ++i)
            upper[i] = static_cast<char>(text[i] >= 'a' && text[i] <= 'z' ? text[i] - 'a' + 'A' : text[i]);
        sqlite3_result_text(context, upper, bytes, sqlite3_free);
        return;
    }
    const QByteArray upper = UpperCase(QString::fromUtf8(reinterpret_cast<const char*>(text), bytes)).toUtf8();
    sqlite3_result_text(context, upper.constData(), static_cast<int>(upper.size()), SQLITE_TRANSIENT);
}

// ZX_IS_NUMBER: what the exact sum takes as an amount, a number or a text that reads as one.
void NumberFormFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const int type = sqlite3_value_numeric_type(arguments[0]);
    sqlite3_result_int(context, type == SQLITE_NULL || type == SQLITE_INTEGER || type == SQLITE_FLOAT ? 1 : 0);
}

} // namespace

void RegisterSqliteFunctions(sqlite3* db, const QString& fileName)
{
    // Pure functions: they read their argument and nothing else, so the authorizer's rules and
    // the read-only file guard every statement that calls them as they guard any other.
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    auto check = [&](int rc) {
        if (rc != SQLITE_OK)
            throw EDatabaseError(QStringLiteral("No se pudo preparar la base de datos SQLite \"%1\": %2")
                                     .arg(fileName, QString::fromUtf8(sqlite3_errmsg(db))));
    };
    check(sqlite3_create_function_v2(db, kUpperCaseFunction, 1, kFlags, nullptr, &UpperCaseFunction, nullptr, nullptr, nullptr));
    check(sqlite3_create_function_v2(db, kIsTimestampFunction, 1, kFlags, nullptr, &TimestampFormFunction, nullptr, nullptr, nullptr));
    check(sqlite3_create_function_v2(db, kIsNumberFunction, 1, kFlags, nullptr, &NumberFormFunction, nullptr, nullptr, nullptr));
    // Replaces the built-in sum() on this connection only.
    check(sqlite3_create_function_v2(db, "sum", 1, kFlags, nullptr, nullptr, &ExactSumStep, &ExactSumFinal, nullptr));
}

} // namespace appserver
