#pragma once

// Measuring text as a window would draw it in a given font: the size of a line, the height of a
// line and the rectangle of text wrapped at a width, all from one device context of the window
// with the font selected into it.

#include <windows.h>

#include <string_view>

namespace korvani::win32 {

/// \p window's device context with \p font selected, for as long as it lives; the context's
/// own font is back and the context released when it goes. Only measures: it draws nothing.
class TextMeasure
{
public:
    /// Takes \p window's device context and selects \p font into it.
    TextMeasure(HWND window, HFONT font);
    ~TextMeasure();
    TextMeasure(const TextMeasure &) = delete;
    TextMeasure &operator=(const TextMeasure &) = delete;

    /// The size of \p text on one line.
    SIZE extent(std::wstring_view text) const;
    /// The height of a line: the font's ascent and descent.
    int lineHeight() const;
    /// The rectangle, from (0, 0), that DrawTextW with \p format takes for \p text wrapped at
    /// \p width; wider than \p width where a word alone is.
    RECT wrapped(std::wstring_view text, int width, UINT format) const;

private:
    HWND m_window;
    HDC m_dc;
    HGDIOBJ m_oldFont;
};

} // namespace korvani::win32
