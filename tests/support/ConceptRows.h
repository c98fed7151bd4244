#pragma once
// A dataset of payroll concepts, as many rows as asked: texts, integers and amounts in every row,
// for the writer's tests of many pieces and of memory limits.
#include <vcl/DBClient.h>
#include <memory>

namespace testdata {

// Rows number `first` on: a later block of the same rows.
inline std::unique_ptr<TClientDataSet> ConceptRows(const QString& name, int rows, int first = 0)
{
    auto ds = std::make_unique<TClientDataSet>(nullptr, name);
    ds->AddField({QStringLiteral("NOM_CONC"), TFieldType::ftString, 40});
    ds->AddField({QStringLiteral("COD_CONC"), TFieldType::ftInteger});
    ds->AddField({QStringLiteral("VAL_ACUM"), TFieldType::ftFloat});
    ds->CreateDataSet();
    for (int i = first; i < first + rows; ++i) {
        ds->Append();
        ds->Fields()[0]->SetAsString(QStringLiteral("Concepto de nómina número %1 del mes").arg(i));
        ds->Fields()[1]->SetAsInteger(i);
        ds->Fields()[2]->SetAsFloat(i * 1.25);
        ds->Post();
    }
    return ds;
}

} // namespace testdata
