#pragma once

// The main window's fixed layout, shared by both windows: the client area below the menu bar,
// every control's place in it, and where windows go when they are shown. Coordinates are pixels
// at 96 dpi from the client area's top-left corner; a window shown at another resolution scales
// them by it.

namespace korvani {

/// A point in pixels.
struct Point
{
    int x = 0;
    int y = 0;
    friend bool operator==(const Point &, const Point &) = default;
};

/// A size in pixels.
struct Size
{
    int width = 0;
    int height = 0;
    friend bool operator==(const Size &, const Size &) = default;
};

/// A rectangle: its left, top, width and height.
struct Rect
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

/// The resolution the layout's pixels are counted at.
inline constexpr int kLayoutDpi = 96;

/// The client area below the menu bar.
inline constexpr Size kClientSize{400, 191};
/// The window inside its frame and title bar as the layout counts it: the client area and a
/// 19-pixel menu bar. Centring uses this size.
inline constexpr Size kLayoutWindowSize{400, 210};

inline constexpr Rect kButton1Rect{16, 128, 336, 25};
inline constexpr Rect kLabeledEdit1Rect{16, 48, 336, 21};
/// The label's size in the layout; the windows let it size itself to its caption.
inline constexpr Rect kEditLabelRect{16, 31, 149, 14};
/// The room between the label's bottom edge and the edit's top edge.
inline constexpr int kEditLabelGap = 3;
/// The check box's size in the layout; the windows let it size itself to its caption.
inline constexpr Rect kCheckBox1Rect{16, 88, 181, 17};
/// The status bar, docked to the bottom across the whole width.
inline constexpr Rect kStatusBar1Rect{0, 171, 400, 20};
/// The width of the status bar's one panel, which simple mode never shows.
inline constexpr int kStatusPanelWidth = 50;
/// The height of a line of text in the font the layout was drawn with; the edit's height is that
/// line and the room of its frame around it.
inline constexpr int kLayoutTextHeight = 13;

/// The height of the system's message font that the layout was drawn for, in pixels at 96 dpi:
/// 9 points, the size Windows gives it unless the user asks for larger text.
inline constexpr int kLayoutMessageFontHeight = 12;

/// \p length, in the layout's pixels, at \p dpi: rounded to the nearest pixel, halves away from
/// zero.
constexpr int scaled(int length, int dpi)
{
    const long long product = static_cast<long long>(length) * dpi;
    const long long half = kLayoutDpi / 2;
    return static_cast<int>(product >= 0 ? (product + half) / kLayoutDpi
                                         : -((-product + half) / kLayoutDpi));
}

/// The resolution to lay a window out at that is shown at \p dpi with a message font
/// \p fontHeight pixels high (its character height, as a LOGFONT's negative height gives it):
/// \p dpi scaled by that height against the layout's font at \p dpi, so that larger text
/// enlarges the whole layout as a higher resolution does; never less than \p dpi, so that the
/// window is never smaller than its layout.
constexpr int textScaledDpi(int dpi, int fontHeight)
{
    const long long usual = scaled(kLayoutMessageFontHeight, dpi);
    if (fontHeight <= usual || usual <= 0) {
        return dpi;
    }
    return static_cast<int>((static_cast<long long>(dpi) * fontHeight + usual / 2) / usual);
}

/// \p size at \p dpi.
constexpr Size scaled(const Size &size, int dpi)
{
    return {scaled(size.width, dpi), scaled(size.height, dpi)};
}

/// \p rect at \p dpi. Its edges are scaled rather than its size, so that rectangles that meet
/// in the layout meet at every resolution.
constexpr Rect scaled(const Rect &rect, int dpi)
{
    const int left = scaled(rect.left, dpi);
    const int top = scaled(rect.top, dpi);
    return {left, top, scaled(rect.left + rect.width, dpi) - left,
            scaled(rect.top + rect.height, dpi) - top};
}

/// The height of the edit at \p dpi for a font whose lines are \p textHeight pixels high: the
/// line and the layout's room around it, scaled. The layout's font gives the layout's 21 pixels.
constexpr int editHeight(int textHeight, int dpi)
{
    return textHeight + scaled(kLabeledEdit1Rect.height - kLayoutTextHeight, dpi);
}

/// The top-left corner that centres a window of outer size \p outer in \p area: each half of
/// the spare room is rounded toward zero, so an area smaller than the window gives a corner
/// outside it.
constexpr Point centredTopLeft(const Rect &area, const Size &outer)
{
    return {area.left + (area.width - outer.width) / 2,
            area.top + (area.height - outer.height) / 2};
}

/// Where a label of height \p labelHeight goes above the edit at \p edit: on the edit's left
/// edge, its bottom edge kEditLabelGap pixels, scaled to \p dpi, above the edit's top edge.
constexpr Point editLabelTopLeft(const Rect &edit, int labelHeight, int dpi = kLayoutDpi)
{
    return {edit.left, edit.top - scaled(kEditLabelGap, dpi) - labelHeight};
}

} // namespace korvani
