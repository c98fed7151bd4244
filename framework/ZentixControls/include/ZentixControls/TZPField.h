#pragma once
// The lookup button: it carries the settings of one pick list (statement, result fields, titles,
// connection) and receives the values of the row taken. The plug-in's lookup dialog runs the list.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Classes.h>
#include <vcl/Controls.h>
#include <QPixmap>
#include <QPointer>

class NDCOMConnection;

class ZENTIXCONTROLS_EXPORT TZPField : public TSpeedButton {
    Q_OBJECT
public:
    TZPField(QWidget* parent, const QString& name);

    // Result fields whose values the lookup hands back, one per line.
    TStringList Variables;
    // The values of the row taken, one line per variable; as they were until a row is taken.
    TStringList Valores;
    // Column titles, one per result field; empty: the field names.
    TStringList Titulos;
    // The statement of the list, sent as its lines joined.
    TStringList Sentencia;
    // The caption of the list's window.
    QString Titulo;
    // The application server the list's dataset reaches; not owned.
    QPointer<NDCOMConnection> Conexion;

    // The button's glyph: a list with a magnifying glass.
    ZENTIXCONTROLS_NO_EXPORT static QPixmap Glyph(bool enabled);
};
