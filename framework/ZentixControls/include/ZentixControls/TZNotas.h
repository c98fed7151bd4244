#pragma once
// The notes of a process screen: its title and the name of the form, shown in its title band.
#include "ZentixControls/ZentixControlsExport.h"
#include <QObject>
#include <QString>

class ZENTIXCONTROLS_EXPORT TZNotas : public QObject {
    Q_OBJECT
public:
    TZNotas(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }
    QString TituloForma;
    QString Forma;
};
