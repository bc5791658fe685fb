// The arithmetic that places the windows and the label.

#include "windowlayout.h"

#include <gtest/gtest.h>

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

} // namespace
