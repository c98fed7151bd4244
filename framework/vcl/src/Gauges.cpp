/*
 * Paints a progress gauge: a bar filled from the left in proportion to progress, with the
 * percentage centred over it. The setters clamp their input and ask for a repaint only when the
 * percentage or a colour changes. paintEvent then takes both the bar width and the text from
 * PercentDone, so the two agree.
 */
#include "vcl/Gauges.h"
#include "vcl/Controls.h"
#include <QPainter>
#include <algorithm>

TGauge::TGauge(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
    SetFont(this, QStringLiteral("MS Serif"), 8);
    // Every pixel is painted, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TGauge::PercentDone() const
{
    if (FMaxValue <= 0)
        return 0;
    // Multiplied in 64 bits, because progress above 21474836 times 100 overflows an int. The
    // division truncates: 199 of 200 gives 99, so 100 appears only when progress reaches the
    // maximum.
    return static_cast<int>(static_cast<int64_t>(FProgress) * 100 / FMaxValue);
}

QString TGauge::PercentText() const
{
    return QString::asprintf("%d%%", PercentDone());
}

void TGauge::SetProgress(int value)
{
    value = std::clamp(value, 0, FMaxValue);
    if (value == FProgress)
        return;
    const int before = PercentDone();
    FProgress = value;
    if (PercentDone() != before)
        update();
}

void TGauge::SetMaxValue(int value)
{
    value = std::max(value, 0);
    if (value == FMaxValue)
        return;
    const int before = PercentDone();
    FMaxValue = value;
    // Lowering the maximum pulls progress down with it: 80 of 200 (40%) becomes 50 of 50 (100%)
    // when the maximum drops to 50.
    FProgress = std::min(FProgress, FMaxValue);
    if (PercentDone() != before)
        update();
}

void TGauge::SetForeColor(const QColor& color)
{
    if (color == FForeColor)
        return;
    FForeColor = color;
    update();
}

void TGauge::SetBackColor(const QColor& color)
{
    if (color == FBackColor)
        return;
    FBackColor = color;
    update();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect all = rect();
    const int filled = static_cast<int>(static_cast<int64_t>(all.width()) * PercentDone() / 100);
    const QRect bar(all.left(), all.top(), filled, all.height());
    const QRect rest(all.left() + filled, all.top(), all.width() - filled, all.height());
    painter.fillRect(rest, FBackColor);
    painter.fillRect(bar, FForeColor);

    // The text takes the colour that reads on whatever lies under each part of it.
    const QString text = PercentText();
    painter.setFont(font());
    auto ink = [](const QColor& under) { return qGray(under.rgb()) < 128 ? QColor(Qt::white) : QColor(Qt::black); };
    // The same text is drawn twice in the same place, each pass clipped to one side, so a digit
    // crossing the edge of the bar changes colour there.
    painter.setClipRect(rest);
    painter.setPen(ink(FBackColor));
    painter.drawText(all, Qt::AlignCenter, text);
    painter.setClipRect(bar);
    painter.setPen(ink(FForeColor));
    painter.drawText(all, Qt::AlignCenter, text);
}
