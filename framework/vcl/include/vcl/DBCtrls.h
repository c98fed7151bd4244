#pragma once
// Data-aware controls.
#include "vcl/VclExport.h"
#include "vcl/DB.h"
#include <QLineEdit>
#include <QPointer>

// Shows one field of the current row as text; read-only.
class VCL_EXPORT TDBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBEdit(QWidget* parent = nullptr, const QString& name = {});

    TDataSource* DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource* source);
    const QString& DataField() const { return FDataField; }
    void SetDataField(const QString& name);
    // The field shown, nullptr when the dataset is closed or has no such field.
    VCL_NO_EXPORT TField* Field() const;

private:
    VCL_NO_EXPORT void Refresh();

    QPointer<TDataSource> FDataSource;
    QString FDataField;
    QList<QMetaObject::Connection> FLinks;
};
