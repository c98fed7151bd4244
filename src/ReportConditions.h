#pragma once
// Conditions given as text, "CAMPO OPERADOR VALOR", read as the criteria dialog would take them: a
// field of the detail query by its name or its grid label, an operator as the dialog shows it or
// in its short form, and the value. The service offers them to the host (the batch's --where).
#include "ReportService.h"
#include <ZentixControls/TZXDBQbeCondiciones.h>
#include <QString>
#include <QStringList>
#include <vector>

namespace ReportConditions {

// The field is the longest field name or label that begins the text, the operator the longest one
// after it, each ending at a blank or at the end; the value is the rest as typed, the blanks before
// it skipped. Case and accents do not count in the field and the operator. `condition` receives the
// field's name and the operator's short form; `error` the message when the reading is not None.
ReportService::TConditionsRead::TFault ReadText(const QString& text, TCondicionQbe& condition, QString& error);

// The detail's fields a condition may name, in the detail's order.
std::vector<ReportService::TConditionField> Fields();

// Each text read as above, in order, up to the first refusal; then all of them checked against the
// detail's fields (LeerCondiciones). Never raises.
ReportService::TConditionsRead Read(const QStringList& texts);

} // namespace ReportConditions
