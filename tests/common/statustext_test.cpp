// When the status text asks for a paint, on a clock the test moves itself.

#include "common/statustext.h"

#include <gtest/gtest.h>

#include <chrono>

using korvani::PaintPacer;
using korvani::StatusText;
using namespace std::chrono_literals;

namespace {

struct StatusTextTest : testing::Test
{
    PaintPacer::Clock::time_point now{std::chrono::hours(1)};
    StatusText status{PaintPacer([this] { return now; })};
};

TEST_F(StatusTextTest, OnlyAChangeMarksTheBar)
{
    EXPECT_FALSE(status.set("")) << "the empty text at start is no change";
    EXPECT_FALSE(status.pending());
    EXPECT_TRUE(status.set("Noch 1 Zeilen zu bearbeiten."));
    EXPECT_FALSE(status.set("Noch 1 Zeilen zu bearbeiten.")) << "an equal text changes nothing";
    EXPECT_FALSE(status.set("Noch 0 Zeilen zu bearbeiten.")) << "the bar is marked already";
    EXPECT_TRUE(status.pending());
    EXPECT_EQ(status.text(), "Noch 0 Zeilen zu bearbeiten.");
    status.painted(false);
    EXPECT_FALSE(status.pending());
    EXPECT_FALSE(status.set("Noch 0 Zeilen zu bearbeiten."));
    EXPECT_TRUE(status.set("Fertig."));
}

TEST_F(StatusTextTest, APendingTextIsReplacedWholeWhateverItsLength)
{
    // A run replaces the pending text once a line: texts of the same length and of others, a
    // countdown losing a digit and growing again, and texts that differ only at either end.
    const char *const texts[] = {
        "Noch 10000000000 Zeilen zu bearbeiten.",
        "Noch 9999999999 Zeilen zu bearbeiten.",
        "Xoch 9999999999 Zeilen zu bearbeiten.",
        "Xoch 9999999999 Zeilen zu bearbeiten!",
        "0123456789abcdef",
        "fedcba9876543210",
        "0123456789abcdefg",
        "gfedcba9876543210",
        "0123456789abcdef0123456789abcdef",
        "fedcba9876543210fedcba9876543210",
        "0123456789abcdef0123456789abcdef0",
        "0123456789abcdef0123456789abcdef1",
        "short",
        "Fertig.",
    };
    ASSERT_TRUE(status.set("Noch 1 Zeilen zu bearbeiten."));
    for (const char *text : texts) {
        EXPECT_FALSE(status.set(text)) << "the bar is marked already";
        EXPECT_EQ(status.text(), text);
    }
    EXPECT_FALSE(status.set(status.text())) << "its own text again";
    EXPECT_EQ(status.text(), "Fertig.");
}

TEST_F(StatusTextTest, ForcedPaintsComeOncePerFrameAndOnlyForAPendingText)
{
    EXPECT_FALSE(status.forcedPaintDue()) << "nothing to paint";
    status.set("a");
    ASSERT_TRUE(status.forcedPaintDue());
    status.painted(true);
    status.set("b");
    now += 5ms; // slow enough that the pacer reads the clock on every request
    EXPECT_FALSE(status.forcedPaintDue()) << "within the frame of the last forced paint";
    EXPECT_TRUE(status.pending()) << "the text waits for the next paint";
    now += PaintPacer::kFrame;
    EXPECT_TRUE(status.forcedPaintDue());
}

TEST_F(StatusTextTest, APaintOfTheEventLoopLetsTheNextRequestReadTheClock)
{
    // Quick requests make the pacer read the clock only every so many of them.
    for (int i = 0; i < 10'000; ++i) {
        status.set(i % 2 == 0 ? "a" : "b");
        if (status.forcedPaintDue()) {
            status.painted(true);
        }
    }
    now += 1s;
    status.painted(false); // the event loop painted, for instance behind a message box
    status.set("c");
    EXPECT_TRUE(status.forcedPaintDue());
}

} // namespace
