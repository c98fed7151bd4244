// The gauge on its own: the percentage it prints, how it keeps Progress in range, and that it
// repaints only when what it shows changes.
#include <vcl/Gauges.h>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(Gauge, PrintsTheTruncatedWholePercentage)
{
    TGauge gauge(nullptr, QStringLiteral("G"));
    gauge.SetMaxValue(3);
    const struct { int progress; const char* text; } cases[] = {{0, "0%"}, {1, "33%"}, {2, "66%"}, {3, "100%"}};
    for (const auto& c : cases) {
        gauge.SetProgress(c.progress);
        EXPECT_EQ(gauge.PercentText(), QLatin1String(c.text)) << c.progress;
    }
    // Large counts do not overflow while forming the percentage.
    gauge.SetMaxValue(2000000000);
    gauge.SetProgress(1999999999);
    EXPECT_EQ(gauge.PercentText(), QStringLiteral("99%"));
    gauge.SetMaxValue(0);
    EXPECT_EQ(gauge.PercentText(), QStringLiteral("0%"));
}

TEST(Gauge, KeepsProgressWithinZeroAndMaxValue)
{
    TGauge gauge(nullptr, QStringLiteral("G"));
    gauge.SetMaxValue(100);
    gauge.SetProgress(150);
    EXPECT_EQ(gauge.Progress(), 100);
    EXPECT_EQ(gauge.PercentText(), QStringLiteral("100%"));
    gauge.SetProgress(-5);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetProgress(80);
    gauge.SetMaxValue(40); // a lower maximum pulls the progress down with it
    EXPECT_EQ(gauge.Progress(), 40);
    EXPECT_EQ(gauge.PercentText(), QStringLiteral("100%"));
    gauge.SetMaxValue(-10); // no negative maximum: it counts as 0
    EXPECT_EQ(gauge.MaxValue(), 0);
    EXPECT_EQ(gauge.Progress(), 0);
    gauge.SetProgress(7);
    EXPECT_EQ(gauge.Progress(), 0);
    EXPECT_EQ(gauge.PercentText(), QStringLiteral("0%"));
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST(Gauge, RepaintsOnlyWhenPercentageOrColourChanges)
{
    TGauge gauge(nullptr, QStringLiteral("G"));
    gauge.resize(200, 11);
    gauge.SetMaxValue(1000);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();
    PaintCounter counter;
    gauge.installEventFilter(&counter);

    for (int i = 1; i <= 9; ++i) // still 0 %
        gauge.SetProgress(i);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    gauge.SetProgress(10); // 1 %
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    gauge.SetForeColor(gauge.ForeColor());
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);

    gauge.SetForeColor(QColor(10, 20, 30));
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
}

} // namespace
