#pragma once
// A batch run's --where text read as the criteria dialog would take it: a field of the detail
// query by its name or its grid label, an operator as the dialog shows it or in its short form,
// and the value.
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <QString>

enum class ConditionReading {
    Read,
    Incomplete,      // a field, an operator or the value is missing: a usage error
    UnknownField,    // refused, with the fields listed
    UnknownOperator, // refused, with the operators listed
};

// The field is the longest field name or label that begins the text, the operator the longest one
// after it, each ending at a blank or at the end; the value is the rest as typed, the blanks before
// it skipped. Case and accents do not count in the field and the operator. `condition` receives the
// field's name and the operator's short form; `error` the message when the reading is not Read.
ConditionReading ReadCondition(const QString& text, TCondicionQbe& condition, QString& error);

// For the help: the fields (name and label) and the operators (both forms), one a line, indented.
QString ConditionFieldsList(const QString& indent);
QString ConditionOperatorsList(const QString& indent);
