// The pacing of forced countdown paints, on a clock the test moves itself.

#include "paintpacer.h"

#include <QTest>

#include <chrono>
#include <vector>

using korvani::PaintPacer;
using namespace std::chrono_literals;

namespace {

// A clock that stands still until the test moves it, and counts how often it is read.
struct FakeClock
{
    PaintPacer::Clock::time_point now{std::chrono::hours(1)};
    int readings = 0;

    PaintPacer pacer()
    {
        return PaintPacer([this] {
            ++readings;
            return now;
        });
    }
};

// Sends \p count requests \p gap apart; returns the times at which a paint was allowed.
std::vector<PaintPacer::Clock::time_point> request(FakeClock &clock, PaintPacer &pacer,
                                                   PaintPacer::Clock::duration gap, int count)
{
    std::vector<PaintPacer::Clock::time_point> paints;
    for (int i = 0; i < count; ++i) {
        if (pacer.paintDue()) {
            paints.push_back(clock.now);
        }
        clock.now += gap;
    }
    return paints;
}

} // namespace

class PaintPacerTest : public QObject
{
    Q_OBJECT

private slots:
    void firstRequestPaintsAtOnce()
    {
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        QVERIFY(pacer.paintDue());
        QVERIFY(!pacer.paintDue());
    }

    void paintsOncePerFrame_data()
    {
        QTest::addColumn<long long>("gapNs");
        QTest::addColumn<int>("count");
        QTest::newRow("100 ns apart, like a run on a fast machine") << 100LL << 3'000'000;
        QTest::newRow("10 us apart") << 10'000LL << 30'000;
        QTest::newRow("just under a millisecond") << 999'000LL << 300;
        QTest::newRow("one millisecond") << 1'000'000LL << 300;
        QTest::newRow("5 ms apart") << 5'000'000LL << 60;
        QTest::newRow("slower than a frame") << 20'000'000LL << 20;
    }

    void paintsOncePerFrame()
    {
        QFETCH(long long, gapNs);
        QFETCH(int, count);
        const auto gap = std::chrono::nanoseconds(gapNs);
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        const auto start = clock.now;
        const auto paints = request(clock, pacer, gap, count);
        const auto span = clock.now - start;

        QVERIFY(!paints.empty());
        QCOMPARE(paints.front(), start);
        for (std::size_t i = 1; i < paints.size(); ++i) {
            const auto interval = paints[i] - paints[i - 1];
            QVERIFY2(interval >= PaintPacer::kFrame, "two forced paints within one frame");
            // Never more than the frame, plus the time of the requests between two readings of
            // the clock (at most about two milliseconds), plus one gap.
            QVERIFY2(interval <=
                         std::max<PaintPacer::Clock::duration>(PaintPacer::kFrame, gap) + 2ms + gap,
                     "a due paint came too late");
        }
        const auto frames = std::max<PaintPacer::Clock::duration>(PaintPacer::kFrame, gap);
        QVERIFY(static_cast<long long>(paints.size()) <= span / frames + 1);
    }

    void quickRequestsReadTheClockRarely()
    {
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        request(clock, pacer, 50ns, 1'000'000);
        QVERIFY2(clock.readings * 100 < 1'000'000,
                 qPrintable(QString::number(clock.readings) + " readings"));
    }

    void slowRequestsReadTheClockEveryTime()
    {
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        request(clock, pacer, 2ms, 100);
        QCOMPARE(clock.readings, 100);
    }

    void restartReadsTheClockOnTheNextRequest()
    {
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        request(clock, pacer, 50ns, 100'000); // lets the pacer read the clock rarely
        clock.now += 1s;                      // a message box was open
        pacer.restart();
        QVERIFY(pacer.paintDue());
    }

    void pauseWithoutRestartIsCaughtUpSoon()
    {
        FakeClock clock;
        PaintPacer pacer = clock.pacer();
        request(clock, pacer, 50ns, 100'000);
        clock.now += 1s;
        const auto paints = request(clock, pacer, 50ns, PaintPacer::kMaxStride);
        QCOMPARE(paints.size(), std::size_t(1));
    }
};

QTEST_APPLESS_MAIN(PaintPacerTest)
#include "paintpacer_test.moc"
