// The pacing of forced countdown paints, on a clock the test moves itself.

#include "common/paintpacer.h"

#include <gtest/gtest.h>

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

TEST(PaintPacer, FirstRequestPaintsAtOnce)
{
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    EXPECT_TRUE(pacer.paintDue());
    EXPECT_FALSE(pacer.paintDue());
}

struct Cadence
{
    const char *name;
    PaintPacer::Clock::duration gap;
    int count;
};

class PaintsOncePerFrame : public testing::TestWithParam<Cadence>
{
};

TEST_P(PaintsOncePerFrame, NeitherTooOftenNorLate)
{
    const PaintPacer::Clock::duration gap = GetParam().gap;
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    const auto start = clock.now;
    const auto paints = request(clock, pacer, gap, GetParam().count);
    const auto span = clock.now - start;

    ASSERT_FALSE(paints.empty());
    EXPECT_EQ(paints.front(), start);
    const auto frames = std::max<PaintPacer::Clock::duration>(PaintPacer::kFrame, gap);
    for (std::size_t i = 1; i < paints.size(); ++i) {
        const auto interval = paints[i] - paints[i - 1];
        EXPECT_GE(interval, PaintPacer::kFrame) << "two forced paints within one frame";
        // Never more than the frame, plus the time of the requests between two readings of the
        // clock (at most about two milliseconds), plus one gap.
        EXPECT_LE(interval, frames + 2ms + gap) << "a due paint came too late";
    }
    EXPECT_LE(static_cast<long long>(paints.size()), span / frames + 1);
}

INSTANTIATE_TEST_SUITE_P(Cadences, PaintsOncePerFrame,
                         testing::Values(Cadence{"HundredNanoseconds", 100ns, 3'000'000},
                                         Cadence{"TenMicroseconds", 10us, 30'000},
                                         Cadence{"JustUnderAMillisecond", 999us, 300},
                                         Cadence{"OneMillisecond", 1ms, 300},
                                         Cadence{"FiveMilliseconds", 5ms, 60},
                                         Cadence{"SlowerThanAFrame", 20ms, 20}),
                         [](const testing::TestParamInfo<Cadence> &row) {
                             return std::string(row.param.name);
                         });

TEST(PaintPacer, QuickRequestsReadTheClockRarely)
{
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    request(clock, pacer, 50ns, 1'000'000);
    EXPECT_LT(clock.readings * 100, 1'000'000) << clock.readings << " readings";
}

TEST(PaintPacer, SlowRequestsReadTheClockEveryTime)
{
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    request(clock, pacer, 2ms, 100);
    EXPECT_EQ(clock.readings, 100);
}

TEST(PaintPacer, RestartReadsTheClockOnTheNextRequest)
{
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    request(clock, pacer, 50ns, 100'000); // lets the pacer read the clock rarely
    clock.now += 1s;                      // a message box was open
    pacer.restart();
    EXPECT_TRUE(pacer.paintDue());
}

TEST(PaintPacer, PauseWithoutRestartIsCaughtUpSoon)
{
    FakeClock clock;
    PaintPacer pacer = clock.pacer();
    request(clock, pacer, 50ns, 100'000);
    clock.now += 1s;
    const auto paints = request(clock, pacer, 50ns, PaintPacer::kMaxStride);
    EXPECT_EQ(paints.size(), 1u);
}

} // namespace
