/*
 * A read-only line edit that shows one field of a data source's current record. Five signals of
 * the source, as well as a new source or field name, lead to Refresh, which looks the field up
 * again each time. No TField pointer is kept between events, so fields that vanish when the
 * dataset closes leave nothing dangling here.
 */
#include "vcl/DBCtrls.h"
#include "vcl/Dispatch.h"

TDBEdit::TDBEdit(QWidget* parent, const QString& name) : QLineEdit(parent)
{
    setObjectName(name);
    setReadOnly(true);
}

void TDBEdit::SetDataSource(TDataSource* source)
{
    // Drops the connections to the previous source first; otherwise that source would go on
    // triggering Refresh after the switch.
    for (const auto& link : FLinks)
        disconnect(link);
    FLinks.clear();
    FDataSource = source;
    if (source) {
        auto refresh = [this] { Refresh(); };
        FLinks << connect(source, &TDataSource::activeChanged, this, refresh)
               << connect(source, &TDataSource::dataChanged, this, refresh)
               << connect(source, &TDataSource::recordChanged, this, refresh)
               << connect(source, &TDataSource::currentChanged, this, refresh)
               << connect(source, &TDataSource::layoutChanged, this, refresh);
    }
    Refresh();
}

void TDBEdit::SetDataField(const QString& name)
{
    FDataField = name;
    Refresh();
}

TField* TDBEdit::Field() const
{
    if (!FDataSource || !FDataSource->DataSet() || !FDataSource->DataSet()->Active() || FDataField.isEmpty())
        return nullptr;
    return FDataSource->DataSet()->FindField(FDataField);
}

void TDBEdit::Refresh()
{
    // Reached from signals: a value that does not convert is reported, never thrown into Qt.
    Dispatch(this, [this] {
        TField* field = Field();
        setText(field ? field->DisplayText() : QString());
    });
}
