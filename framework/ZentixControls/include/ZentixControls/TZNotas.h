#pragma once
// The notes of a process screen: its title and the name of the form, shown in its title band.
#include <QObject>
#include <QString>

class TZNotas : public QObject {
    Q_OBJECT
public:
    TZNotas(QObject* owner, const QString& name) : QObject(owner) { setObjectName(name); }
    QString TituloForma;
    QString Forma;
};
