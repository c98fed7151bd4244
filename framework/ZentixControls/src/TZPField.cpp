/*
 * A flat speed button with a fixed hint, whose normal and disabled images are painted in code by
 * the same routine with different colours.
 */
#include "ZentixControls/TZPField.h"
#include "ZentixControls/NDCOMConnection.h"
#include <QPainter>

TZPField::TZPField(QWidget* parent, const QString& name) : TSpeedButton(parent, name)
{
    SetFlat(true);
    SetGlyph(Glyph(true), Glyph(false));
    setToolTip(QStringLiteral("Lista de valores"));
}

QPixmap TZPField::Glyph(bool enabled)
{
    // Three lines of a list behind a magnifying glass, in the blue of the product's buttons.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink = enabled ? QColor(30, 60, 120) : QColor(160, 160, 160);
    const QColor lines = enabled ? QColor(90, 90, 90) : QColor(190, 190, 190);
    const QColor glass = enabled ? QColor(200, 225, 255) : QColor(235, 235, 235);
    p.setPen(QPen(lines, 1));
    for (int row = 0; row < 3; ++row)
        p.drawLine(1, 2 + row * 3, 10, 2 + row * 3);
    // The lens comes after the lines because its fill has to cover them: it spans 5.5 to 12 both
    // ways, so it hides the right part of the line at y 8.
    p.setBrush(glass);
    p.setPen(QPen(ink, 1.5));
    p.drawEllipse(QRectF(5.5, 5.5, 6.5, 6.5));
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 11.5), QPointF(14.5, 14.5));
    return pixmap;
}
