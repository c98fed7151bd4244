#include "vcl/DBClient.h"

TClientDataSet::TClientDataSet(QObject* owner, const QString& name) : TDataSet(owner, name) {}

void TClientDataSet::CreateDataSet()
{
    Close();
    auto packet = std::make_shared<TDataPacket>();
    auto addColumn = [&](const QString& name, TFieldType type, int size) {
        packet->Columns.emplace_back(name, type, size);
    };
    if (FieldCount() > 0) {
        for (TField* field : Fields())
            addColumn(field->FieldName(), field->DataType(), field->Size());
    } else if (FieldDefs.Count() > 0) {
        for (const TFieldDef& def : FieldDefs)
            addColumn(def.Name, def.DataType, def.Size);
        FUseDefsOnce = true;
    } else {
        const QString name = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        throw EDatabaseError(name + QStringLiteral("No hay campos ni definiciones de campos para crear el conjunto de datos"));
    }
    FData = std::move(packet);
    Open();
}

void TClientDataSet::SetData(TDataPacketPtr data)
{
    Close();
    FData = std::move(data);
    if (FData)
        Open();
}

TDataPacketPtr TClientDataSet::InternalOpen()
{
    if (!FData) {
        const QString name = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        throw EDatabaseError(name + QStringLiteral("Falta el proveedor de datos o el paquete de datos"));
    }
    // The dataset holds the packet from here on; a close releases it.
    return std::move(FData);
}
