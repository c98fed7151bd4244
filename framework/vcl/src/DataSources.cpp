/*
 * Connects a data set to whatever shows its data. A source enters itself in the data set's
 * FDataSources list and leaves it when it is pointed elsewhere or destroyed. Notify turns a data
 * set event into Qt signals, then calls OnDataChange, with FLastActive recording the active state
 * last announced.
 */
#include "vcl/DataSources.h"
#include "vcl/Dispatch.h"
#include <algorithm>

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* owner, const QString& name) : QObject(owner)
{
    setObjectName(name);
}

TDataSource::~TDataSource()
{
    // FDataSet is dereferenced here, so it has to be null or still alive at this point.
    if (FDataSet) {
        auto& list = FDataSet->FDataSources;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet)
{
    if (dataSet == FDataSet)
        return;
    if (FDataSet) {
        auto& list = FDataSet->FDataSources;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    FDataSet = dataSet;
    if (FDataSet)
        FDataSet->FDataSources.push_back(this);
    FLastActive = FDataSet && FDataSet->Active();
    emit activeChanged(FLastActive);
    emit layoutChanged();
}

void TDataSource::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    // Events that came while disabled were dropped, so one general change brings listeners up to
    // date.
    if (FEnabled)
        Notify(TDataEvent::deDataSetChange, nullptr);
}

void TDataSource::Notify(TDataEvent event, TField* field)
{
    if (!FEnabled)
        return;
    const bool active = FDataSet && FDataSet->Active();
    // RecNo 1 becomes row 0; -1 stands for no current row.
    const int row = active ? FDataSet->RecNo() - 1 : -1;
    if (active != FLastActive) {
        FLastActive = active;
        emit activeChanged(active);
        emit layoutChanged();
    }
    switch (event) {
    case TDataEvent::deOpen:
    // The comparison above has already announced any change of active state.
    case TDataEvent::deClose: break;
    case TDataEvent::deDataSetChange:
        emit dataChanged();
        emit currentChanged(row);
        break;
    case TDataEvent::deRecordChange: emit recordChanged(field); break;
    case TDataEvent::deScroll: emit currentChanged(row); break;
    }
    if (OnDataChange) {
        TField* changed = event == TDataEvent::deRecordChange ? field : nullptr;
        Dispatch(this, [&] { OnDataChange(this, changed); });
    }
}
