// The arithmetic that places the windows and the label, and scales the layout to a display's
// resolution.

#include "common/windowlayout.h"

#include <gtest/gtest.h>

#include <string>

using korvani::Point;
using korvani::Rect;
using korvani::Size;

namespace {

struct Centring
{
    const char *name;
    Rect area;
    Size outer;
    Point topLeft;
};

class CentredTopLeft : public testing::TestWithParam<Centring>
{
};

TEST_P(CentredTopLeft, RoundsEachHalfTowardZero)
{
    EXPECT_EQ(korvani::centredTopLeft(GetParam().area, GetParam().outer), GetParam().topLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Areas, CentredTopLeft,
    testing::Values(Centring{"EvenRoom", {0, 0, 1280, 1024}, {400, 210}, {440, 407}},
                    Centring{"OddRoom", {0, 0, 1281, 1025}, {400, 210}, {440, 407}},
                    Centring{"TwoScreensSideBySide", {0, 0, 3200, 1080}, {400, 210}, {1400, 435}},
                    Centring{
                        "DesktopLeftOfTheOrigin", {-1920, 0, 3840, 1080}, {400, 210}, {-200, 435}},
                    Centring{"SmallerThanTheWindow", {0, 0, 301, 101}, {400, 210}, {-49, -54}}),
    [](const testing::TestParamInfo<Centring> &row) { return std::string(row.param.name); });

TEST(WindowLayout, LabelStandsThreePixelsAboveTheEdit)
{
    const Point corner =
        korvani::editLabelTopLeft(korvani::kLabeledEdit1Rect, korvani::kEditLabelRect.height);
    EXPECT_EQ(corner, (Point{korvani::kEditLabelRect.left, korvani::kEditLabelRect.top}));
}

TEST(WindowLayout, StatusBarFillsTheClientAreaBelowTheControls)
{
    const Rect bar = korvani::kStatusBar1Rect;
    EXPECT_EQ(bar.top + bar.height, korvani::kClientSize.height);
    EXPECT_EQ(bar.width, korvani::kClientSize.width);
}

struct Rounding
{
    int length;
    int dpi;
    int expected;
};

TEST(WindowLayout, ScaledLengthsRoundToTheNearestPixelHalvesAwayFromZero)
{
    const Rounding cases[] = {
        {191, 144, 287}, // 286.5
        {21, 144, 32},   // 31.5
        {3, 144, 5},     // 4.5
        {-3, 144, -5},   // -4.5
        {191, 120, 239}, // 238.75
        {171, 168, 299}, // 299.25
        {25, 120, 31},   // 31.25
        {0, 192, 0},
        {400, 96, 400},
        {7, 72, 5}, // 5.25, a display below the layout's resolution
        {1000000, 480, 5000000},
    };
    for (const Rounding &c : cases) {
        EXPECT_EQ(korvani::scaled(c.length, c.dpi), c.expected) << c.length << " at " << c.dpi;
    }
}

struct Scaling
{
    int dpi;
    Size client;
    Size layoutWindow;
    Rect button;
    Rect edit;
    Rect statusBar;
};

class ScaledLayout : public testing::TestWithParam<Scaling>
{
};

TEST_P(ScaledLayout, KeepsTheControlsInPlaceAtEachResolution)
{
    const Scaling &s = GetParam();
    EXPECT_EQ(korvani::scaled(korvani::kClientSize, s.dpi), s.client);
    EXPECT_EQ(korvani::scaled(korvani::kLayoutWindowSize, s.dpi), s.layoutWindow);
    EXPECT_EQ(korvani::scaled(korvani::kButton1Rect, s.dpi), s.button);
    EXPECT_EQ(korvani::scaled(korvani::kLabeledEdit1Rect, s.dpi), s.edit);
    const Rect bar = korvani::scaled(korvani::kStatusBar1Rect, s.dpi);
    EXPECT_EQ(bar, s.statusBar);
    // Docked: the bar still ends on the client area's bottom edge and spans its width.
    EXPECT_EQ(bar.top + bar.height, s.client.height);
    EXPECT_EQ(bar.width, s.client.width);
    // The button still ends above the bar, and the edit and the check box keep their order.
    EXPECT_LE(s.button.top + s.button.height, bar.top);
    const Rect box = korvani::scaled(korvani::kCheckBox1Rect, s.dpi);
    EXPECT_LT(s.edit.top + s.edit.height, box.top);
    EXPECT_LT(box.top + box.height, s.button.top);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, ScaledLayout,
    testing::Values(
        // At the layout's own resolution everything stays where the layout puts it.
        Scaling{
            96, {400, 191}, {400, 210}, {16, 128, 336, 25}, {16, 48, 336, 21}, {0, 171, 400, 20}},
        Scaling{
            120, {500, 239}, {500, 263}, {20, 160, 420, 31}, {20, 60, 420, 26}, {0, 214, 500, 25}},
        Scaling{
            144, {600, 287}, {600, 315}, {24, 192, 504, 38}, {24, 72, 504, 32}, {0, 257, 600, 30}},
        Scaling{
            168, {700, 334}, {700, 368}, {28, 224, 588, 44}, {28, 84, 588, 37}, {0, 299, 700, 35}},
        Scaling{
            192, {800, 382}, {800, 420}, {32, 256, 672, 50}, {32, 96, 672, 42}, {0, 342, 800, 40}}),
    [](const testing::TestParamInfo<Scaling> &row) { return std::to_string(row.param.dpi); });

TEST(WindowLayout, EditHeightFollowsItsFont)
{
    // The layout's font gives the layout's height.
    EXPECT_EQ(korvani::editHeight(korvani::kLayoutTextHeight, 96),
              korvani::kLabeledEdit1Rect.height);
    // A bigger font at the same resolution makes the edit as much higher.
    EXPECT_EQ(korvani::editHeight(16, 96), 24);
    // At 144 dpi the room around the line grows too: 8 pixels become 12.
    EXPECT_EQ(korvani::editHeight(21, 144), 33);
    EXPECT_EQ(korvani::editHeight(26, 192), 42);
}

TEST(WindowLayout, LabelGapScalesWithTheResolution)
{
    const Rect edit = korvani::scaled(korvani::kLabeledEdit1Rect, 144);
    // 3 pixels become 4.5, rounded to 5.
    EXPECT_EQ(korvani::editLabelTopLeft(edit, 21, 144), (Point{24, 72 - 5 - 21}));
    EXPECT_EQ(korvani::editLabelTopLeft(edit, 21), (Point{24, 72 - 3 - 21}));
}

} // namespace

TEST(WindowLayout, LargerTextScalesTheLayoutAsAHigherResolutionDoesButNeverBelowIt)
{
    struct TextSize
    {
        int dpi;
        int fontHeight;
        int layoutDpi;
    };
    const TextSize sizes[] = {
        {96, 12, 96},   // the usual 9 points
        {96, 24, 192},  // "Make text bigger" at 200 %
        {96, 18, 144},  // at 150 %
        {96, 13, 104},  // a little larger, rounded to the nearest
        {96, 11, 96},   // smaller text keeps the layout's size
        {144, 18, 144}, // the usual size at 150 % scale
        {144, 36, 288}, // and twice that
        {120, 15, 120}, // 9 points at 125 %
        {120, 0, 120},  // a font that tells no height
    };
    for (const TextSize &size : sizes) {
        EXPECT_EQ(korvani::textScaledDpi(size.dpi, size.fontHeight), size.layoutDpi)
            << size.fontHeight << " px at " << size.dpi << " dpi";
    }
}
