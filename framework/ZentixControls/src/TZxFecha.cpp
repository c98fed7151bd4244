/*
 * Draws a flat calendar button that opens a month popup below itself and keeps the day picked as
 * text in FFecha. Click builds a fresh popup around FechaInicial, and Pick closes it, stores the
 * date and only then raises OnClick. OnClick therefore tells of a chosen date, not of the button
 * being pressed.
 */
#include "ZentixControls/TZxFecha.h"
#include <vcl/Clock.h>
#include <vcl/DateTime.h>
#include <vcl/Dispatch.h>
#include <vcl/SysUtils.h>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// The popup frame: Escape closes it like a click outside does.
class TZxFechaPopup : public QFrame {
public:
    explicit TZxFechaPopup(QWidget* owner) : QFrame(owner, Qt::Popup | Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("ZxFechaPopup"));
        setFrameShape(QFrame::Box);
        // close() hides the frame at once, but the deletion waits for the event loop.
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            close();
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

QDate ToQDate(TDateTime value)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(value, y, m, d);
    return QDate(y, m, d);
}

} // namespace

TZxFecha::TZxFecha(QWidget* parent, const QString& name) : TSpeedButton(parent, name)
{
    SetFlat(true);
    SetGlyph(Glyph(true), Glyph(false));
    setToolTip(QStringLiteral("Calendario"));
}

TZxFecha::~TZxFecha()
{
    // Left to the parent link, the popup would go only in the base destructor, after this class's
    // own members.
    delete FPopup.data();
}

QPixmap TZxFecha::Glyph(bool enabled)
{
    // A desk calendar page: a coloured band with two rings over a grid of days.
    QPixmap pixmap(16, 16);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QColor band = enabled ? QColor(178, 34, 34) : QColor(160, 160, 160);
    const QColor ink = enabled ? QColor(40, 40, 40) : QColor(170, 170, 170);
    const QColor page = enabled ? QColor(255, 255, 255) : QColor(235, 235, 235);
    p.fillRect(QRect(1, 3, 14, 12), page);
    p.fillRect(QRect(1, 3, 14, 3), band);
    p.setPen(ink);
    p.drawRect(QRect(1, 3, 13, 11));
    p.drawLine(4, 1, 4, 4);
    p.drawLine(11, 1, 11, 4);
    // Columns start at x 3, 6, 9 and 12, rows at y 7, 9 and 12; row / 2 adds the extra pixel
    // before the last row. The picked day at (9, 11) thus sits on the third day of that row.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.fillRect(QRect(3 + col * 3, 7 + row * 2 + row / 2, 2, 1), ink);
    if (enabled)
        p.fillRect(QRect(9, 11, 2, 2), band); // the day picked
    return pixmap;
}

QFrame* TZxFecha::Popup() const
{
    // A closed popup can still await deletion, so the pointer alone does not prove it is open.
    return FPopup && FPopup->isVisible() ? FPopup.data() : nullptr;
}

QDate TZxFecha::FechaInicial() const
{
    // Text that does not parse as a date opens the calendar on today.
    TDateTime value = 0;
    if (TryStrToDate(FFecha, value))
        return ToQDate(value);
    return ToQDate(Date());
}

void TZxFecha::Click()
{
    // Removes a popup still open or awaiting deletion, together with its calendar, so there is at
    // most one.
    delete FPopup.data();
    auto* popup = new TZxFechaPopup(this);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setObjectName(QStringLiteral("ZxFechaCalendario"));
    calendar->setGridVisible(true);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setDateRange(QDate(1, 1, 1), QDate(9999, 12, 31));
    calendar->setFirstDayOfWeek(Qt::Monday);
    calendar->setSelectedDate(FechaInicial());
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(calendar);
    // A click on a day or Enter picks; moving with the arrows only browses.
    connect(calendar, &QCalendarWidget::clicked, this, &TZxFecha::Pick);
    connect(calendar, &QCalendarWidget::activated, this, &TZxFecha::Pick);
    FPopup = popup;
    FCalendar = calendar;

    // The size must be settled first, because the placement below uses the popup's width and
    // height.
    popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (QScreen* screen = this->screen()) {
        // Kept on the screen: above the button when there is no room below.
        const QRect area = screen->availableGeometry();
        if (at.y() + popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - popup->height());
        // On an area from 0 to 1919, a popup 250 wide starts at 1669 at most. The inner qMax keeps
        // the upper bound from falling under the lower one when the popup is wider than the
        // screen.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - popup->width())));
    }
    popup->move(at);
    popup->show();
    calendar->setFocus(Qt::PopupFocusReason);
}

void TZxFecha::Pick(const QDate& day)
{
    if (!day.isValid())
        return;
    // Closed before OnClick is dispatched, so the handler finds the new date and no calendar in
    // the way.
    if (FPopup)
        FPopup->close();
    FFecha = DateToStr(EncodeDate(day.year(), day.month(), day.day()));
    if (OnClick)
        Dispatch(this, [this] { OnClick(this); });
}
