/*
 * Measures text through one device context, taken and given its font in the constructor and handed
 * back in the destructor.
 */
#include "win32/textmeasure.h"

namespace korvani::win32 {

TextMeasure::TextMeasure(HWND window, HFONT font)
    : m_window(window), m_dc(::GetDC(window)), m_oldFont(::SelectObject(m_dc, font))
{
}

TextMeasure::~TextMeasure()
{
    ::SelectObject(m_dc, m_oldFont);
    ::ReleaseDC(m_window, m_dc);
}

SIZE TextMeasure::extent(std::wstring_view text) const
{
    SIZE size{};
    ::GetTextExtentPoint32W(m_dc, text.data(), static_cast<int>(text.size()), &size);
    return size;
}

int TextMeasure::lineHeight() const
{
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(m_dc, &metrics);
    return metrics.tmHeight;
}

RECT TextMeasure::wrapped(std::wstring_view text, int width, UINT format) const
{
    // The width is the wrapping limit going in; DT_CALCRECT makes DrawTextW adjust the rectangle
    // instead of drawing, and lines break at words only if the format has DT_WORDBREAK.
    RECT rect{0, 0, width, 0};
    ::DrawTextW(m_dc, text.data(), static_cast<int>(text.size()), &rect, format | DT_CALCRECT);
    return rect;
}

} // namespace korvani::win32
