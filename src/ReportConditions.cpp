#include "ReportConditions.h"
#include "ReportFields.h"
#include <vcl/DBClient.h>
#include <vcl/Exceptions.h>
#include <QRegularExpression>
#include <QStringList>
#include <vector>

using TFault = ReportService::TConditionsRead::TFault;

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The text with case and accents folded, and where each of its characters begins in the fold, so
// that a match in the fold is measured back in the text as typed.
struct FoldedText {
    QString Text;
    std::vector<qsizetype> Start; // Start[i]: where character i of the original begins; one past the end too
};

FoldedText Fold(const QString& text)
{
    FoldedText folded;
    folded.Start.reserve(std::size_t(text.size()) + 1);
    for (const QChar c : text) {
        folded.Start.push_back(folded.Text.size());
        if (IsBlank(c)) {
            folded.Text += QLatin1Char(' ');
            continue;
        }
        for (const QChar part : QString(c).normalized(QString::NormalizationForm_D))
            if (part.category() != QChar::Mark_NonSpacing)
                folded.Text += QString(part).toCaseFolded();
    }
    folded.Start.push_back(folded.Text.size());
    return folded;
}

struct Candidate {
    QString Text;  // as listed
    QString Value; // what the condition receives
};

// Where the longest candidate that begins the text at `at` ends, followed by a blank or the end;
// -1 when none does.
qsizetype MatchLongest(const QString& text, const FoldedText& folded, qsizetype at, const std::vector<Candidate>& candidates,
                       const Candidate*& found)
{
    qsizetype best = -1;
    qsizetype bestLength = -1;
    found = nullptr;
    for (const Candidate& candidate : candidates) {
        const QString key = Fold(candidate.Text).Text;
        const qsizetype from = folded.Start[std::size_t(at)];
        if (key.size() <= bestLength || !QStringView(folded.Text).mid(from).startsWith(key))
            continue;
        // The match ends after a whole character of the text, its accents included.
        const qsizetype target = from + key.size();
        qsizetype end = -1;
        for (qsizetype i = at + 1; i <= text.size() && folded.Start[std::size_t(i)] <= target; ++i)
            if (folded.Start[std::size_t(i)] == target)
                end = i;
        if (end >= 0 && (end == text.size() || IsBlank(text[end]))) {
            best = end;
            bestLength = key.size();
            found = &candidate;
        }
    }
    return best;
}

const std::vector<Candidate>& FieldCandidates()
{
    static const std::vector<Candidate> fields = [] {
        std::vector<Candidate> list;
        for (const TFieldSpec& field : ReportFields::kDetail) {
            if (!ReportFields::OfferedForConditions(field))
                continue;
            list.push_back({field.Name, field.Name});
            list.push_back({field.DisplayLabel, field.Name});
        }
        return list;
    }();
    return fields;
}

const std::vector<Candidate>& OperatorCandidates()
{
    static const std::vector<Candidate> operators = [] {
        std::vector<Candidate> list;
        for (qsizetype i = 0; i < OperadoresQbe().size(); ++i) {
            list.push_back({OperadoresQbe()[i], OperadoresQbe()[i]});
            list.push_back({TextosOperadoresQbe()[i], OperadoresQbe()[i]});
        }
        return list;
    }();
    return operators;
}

QString FieldLabel(const QString& name)
{
    for (const TFieldSpec& field : ReportFields::kDetail)
        if (field.Name == name)
            return field.DisplayLabel;
    return name;
}

QString FieldsInline()
{
    QStringList fields;
    for (const TFieldSpec& field : ReportFields::kDetail)
        if (ReportFields::OfferedForConditions(field))
            fields << QStringLiteral("%1 (%2)").arg(field.Name, field.DisplayLabel);
    return fields.join(QStringLiteral(", "));
}

QString OperatorsInline()
{
    QStringList operators;
    for (qsizetype i = 0; i < OperadoresQbe().size(); ++i)
        operators << (OperadoresQbe()[i] == TextosOperadoresQbe()[i]
                          ? OperadoresQbe()[i]
                          : QStringLiteral("\"%1\" o %2").arg(TextosOperadoresQbe()[i], OperadoresQbe()[i]));
    return operators.join(QStringLiteral(", "));
}

} // namespace

namespace ReportConditions {

TFault ReadText(const QString& text, TCondicionQbe& condition, QString& error)
{
    condition = {};
    auto incomplete = [&] {
        error = QStringLiteral("La condición \"%1\" debe tener la forma \"CAMPO OPERADOR VALOR\" "
                               "(por ejemplo \"COD_CONC = 1\" o \"Nombre del Concepto contiene básico\").").arg(text);
        return TFault::Incomplete;
    };
    // Fewer than three words cannot hold a field, an operator and a value in either form.
    if (text.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts).size() < 3)
        return incomplete();
    const FoldedText folded = Fold(text);
    qsizetype at = 0;
    auto skipBlanks = [&] {
        while (at < text.size() && IsBlank(text[at]))
            ++at;
    };
    skipBlanks();
    const Candidate* field = nullptr;
    const qsizetype fieldEnd = MatchLongest(text, folded, at, FieldCandidates(), field);
    if (!field) {
        error = QStringLiteral("La condición \"%1\" no empieza por un campo de la consulta. Escriba el nombre o el título "
                               "de uno de estos: %2.").arg(text, FieldsInline());
        return TFault::UnknownField;
    }
    at = fieldEnd;
    skipBlanks();
    const Candidate* op = nullptr;
    const qsizetype operatorEnd = MatchLongest(text, folded, at, OperatorCandidates(), op);
    if (!op) {
        error = QStringLiteral("En la condición \"%1\" no hay un operador válido después del campo %2 (%3). Use uno de "
                               "estos: %4.").arg(text, field->Value, FieldLabel(field->Value), OperatorsInline());
        return TFault::UnknownOperator;
    }
    at = operatorEnd;
    skipBlanks();
    condition.Campo = field->Value;
    condition.Operador = op->Value;
    condition.Valor = text.mid(at); // blanks and quotes inside and after the value stay as typed
    if (condition.Valor.isEmpty())
        return incomplete();
    return TFault::None;
}

std::vector<ReportService::TConditionField> Fields()
{
    std::vector<ReportService::TConditionField> fields;
    for (const TFieldSpec& field : ReportFields::kDetail)
        if (ReportFields::OfferedForConditions(field))
            fields.push_back({field.Name, field.DisplayLabel});
    return fields;
}

ReportService::TConditionsRead Read(const QStringList& texts)
{
    ReportService::TConditionsRead read;
    std::vector<TCondicionQbe> conditions;
    for (const QString& text : texts) {
        TCondicionQbe condition;
        read.Fault = ReadText(text, condition, read.Refusal);
        if (read.Fault != TFault::None)
            return read;
        conditions.push_back(condition);
    }
    // Checked as the criteria dialog checks its own: against the detail's fields, the values typed
    // as the screen writes them.
    try {
        TClientDataSet detalle(nullptr, QStringLiteral("Detalle"));
        for (const TFieldSpec& campo : ReportFields::kDetail)
            detalle.AddField(campo);
        read.Conditions = LeerCondiciones(conditions, detalle, TOpcionesQbe());
    } catch (...) {
        read.Fault = TFault::Value;
        read.Refusal = FailureMessage(std::current_exception());
    }
    return read;
}

} // namespace ReportConditions
