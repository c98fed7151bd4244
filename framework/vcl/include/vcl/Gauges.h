#pragma once
// TGauge: a horizontal progress bar without border that prints its whole percentage in the middle.
// Progress stays within 0 to MaxValue; a negative maximum counts as 0. It schedules a repaint only
// when the whole percentage or a colour changes, so a loop may set Progress on every item cheaply.
#include "vcl/VclExport.h"
#include <QColor>
#include <QString>
#include <QWidget>

class VCL_EXPORT TGauge : public QWidget {
    Q_OBJECT
public:
    TGauge(QWidget* parent, const QString& name);

    int Progress() const { return FProgress; }
    void SetProgress(int value);
    int MaxValue() const { return FMaxValue; }
    void SetMaxValue(int value);
    QColor ForeColor() const { return FForeColor; }
    void SetForeColor(const QColor& color);
    QColor BackColor() const { return FBackColor; }
    void SetBackColor(const QColor& color);

    // Whole percentage of Progress over MaxValue, truncated; 0 while MaxValue is 0.
    VCL_NO_EXPORT int PercentDone() const;
    // The text drawn on the bar: "%d%%" of PercentDone.
    QString PercentText() const;

    int Tag = 0;

protected:
    VCL_NO_EXPORT void paintEvent(QPaintEvent* event) override;

private:
    int FProgress = 0;
    int FMaxValue = 100;
    QColor FForeColor{0, 0, 0};
    QColor FBackColor{255, 255, 255};
};
