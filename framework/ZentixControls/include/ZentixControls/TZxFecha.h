#pragma once
// The calendar button beside a date box. A press fires OnMouseDown (where the form hands over the
// box's date), the click pops up a calendar starting at Fecha, and picking a day writes it to
// Fecha before OnClick fires. Closing the calendar without a pick fires nothing.
#include "ZentixControls/ZentixControlsExport.h"
#include <vcl/Controls.h>
#include <QDate>
#include <QPointer>

#include <QCalendarWidget>
#include <QFrame>

class ZENTIXCONTROLS_EXPORT TZxFecha : public TSpeedButton {
    Q_OBJECT
public:
    TZxFecha(QWidget* parent, const QString& name);
    ~TZxFecha() override;

    // A date as text in the short date format; anything else reads as no date.
    const QString& Fecha() const { return FFecha; }
    void SetFecha(const QString& value) { FFecha = value; }

    // Opens the calendar, as a click by the user does.
    void Click() override;

    // The open calendar (objectName "ZxFechaPopup", the calendar inside "ZxFechaCalendario");
    // nullptr when it is closed.
    QFrame* Popup() const;
    QCalendarWidget* Calendar() const { return FCalendar; }
    // The day the calendar starts at: Fecha, or today when Fecha is no date.
    ZENTIXCONTROLS_NO_EXPORT QDate FechaInicial() const;

    // The calendar glyph of the button (normal and disabled images).
    ZENTIXCONTROLS_NO_EXPORT static QPixmap Glyph(bool enabled);

private:
    ZENTIXCONTROLS_NO_EXPORT void Pick(const QDate& day);

    QString FFecha;
    QPointer<QFrame> FPopup;
    QPointer<QCalendarWidget> FCalendar;
};
