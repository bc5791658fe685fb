// Measuring text in a font: the layout of the window and of its message box stands on it, and
// the window's tests measure with it too, so a font that is not selected, or not given back,
// would make both agree on a wrong size.

#include "win32/dpi.h"
#include "win32/handles.h"
#include "win32/textmeasure.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using korvani::win32::FontHandle;
using korvani::win32::TextMeasure;

// A window whose device context keeps what is selected into it between uses.
class TextMeasureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_OWNDC;
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KorvaniTextMeasureTest";
        ::RegisterClassExW(&windowClass);
        window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 100, 100,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { ::DestroyWindow(window); }

    HWND window = nullptr;
    const FontHandle small = korvani::win32::createMessageFont(96);
    const FontHandle large = korvani::win32::createMessageFont(192);
};

TEST_F(TextMeasureTest, measuresInTheFontGiven)
{
    const TextMeasure inSmall(window, small.get());
    const int smallHeight = inSmall.lineHeight();
    const SIZE smallExtent = inSmall.extent(L"Muster");
    const TextMeasure inLarge(window, large.get());
    // Twice the resolution: about twice the size, well above the rounding of either.
    EXPECT_GT(inLarge.lineHeight(), smallHeight * 3 / 2);
    EXPECT_GT(inLarge.extent(L"Muster").cx, smallExtent.cx * 3 / 2);
    EXPECT_EQ(inLarge.extent(L"Muster").cy, inLarge.lineHeight());
    // Only the text given counts, not what follows it in memory.
    EXPECT_EQ(inLarge.extent(std::wstring_view(L"MusterMuster", 6)).cx,
              inLarge.extent(L"Muster").cx);
}

TEST_F(TextMeasureTest, givesTheContextItsOwnFontBack)
{
    HDC dc = ::GetDC(window);
    const HGDIOBJ before = ::GetCurrentObject(dc, OBJ_FONT);
    ::ReleaseDC(window, dc);
    {
        const TextMeasure measure(window, large.get());
        EXPECT_GT(measure.lineHeight(), 0);
    }
    dc = ::GetDC(window);
    EXPECT_EQ(::GetCurrentObject(dc, OBJ_FONT), before);
    ::ReleaseDC(window, dc);
}

TEST_F(TextMeasureTest, wrapsAtTheWidthGiven)
{
    const TextMeasure measure(window, small.get());
    const int line = measure.lineHeight();
    const int word = measure.extent(L"Zeilenende").cx;
    const UINT format = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;

    const RECT wide = measure.wrapped(L"Zeilenende Zeilenende", 4 * word, format);
    EXPECT_EQ(wide.bottom - wide.top, line);
    EXPECT_LE(wide.right - wide.left, 4 * word);

    const RECT narrow = measure.wrapped(L"Zeilenende Zeilenende", word + word / 2, format);
    EXPECT_EQ(narrow.bottom - narrow.top, 2 * line);
    EXPECT_GE(narrow.right - narrow.left, word);
    EXPECT_LE(narrow.right - narrow.left, word + word / 2);

    // A word longer than the width keeps its line, wider than asked.
    const RECT lone = measure.wrapped(L"Zeilenende", word / 2, format);
    EXPECT_EQ(lone.bottom - lone.top, line);
    EXPECT_EQ(lone.right - lone.left, word);
}

} // namespace
