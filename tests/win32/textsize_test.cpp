// The native window under larger text, as "Make text bigger" gives it: the system's message font
// grows, and the window lays itself out anew when told of it, the whole layout scaled by the
// font's height against its usual height, as a higher resolution scales it; never smaller than
// the layout. Each case sets the message font of the running system, tells the window as the
// system does, and puts the font back afterwards.

#include "common/texts.h"
#include "common/windowlayout.h"
#include "win32/dpi.h"
#include "win32/winapi.h"
#include "win32/windowtest.h"

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

namespace {

using korvani::Rect;
using korvani::Size;
using korvani::test::extentIn;
using korvani::test::lineHeightIn;
using korvani::test::logFontOf;
using korvani::test::placeOf;
using korvani::test::wideTextOf;
using korvani::test::WindowTest;
using korvani::win32::rectOf;

NONCLIENTMETRICSW currentMetrics()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    EXPECT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
    return metrics;
}

// The system's fonts of the title bar, the menu, the status bar and messages, at a size of
// their own for as long as it lives; "Make text bigger" changes them all.
class LargerText
{
public:
    LargerText() : m_saved(currentMetrics()) {}
    ~LargerText() { apply(m_saved); }
    LargerText(const LargerText &) = delete;
    LargerText &operator=(const LargerText &) = delete;

    /// Sets the message font to \p height pixels at 96 dpi, scaled to the system's resolution,
    /// and the other fonts by the same ratio.
    void set(int height)
    {
        NONCLIENTMETRICSW metrics = m_saved;
        const int dpi = korvani::win32::systemDpi();
        const LONG usual = std::abs(m_saved.lfMessageFont.lfHeight);
        const LONG wanted = korvani::scaled(height, dpi);
        for (LOGFONTW *font : {&metrics.lfCaptionFont, &metrics.lfSmCaptionFont,
                               &metrics.lfMenuFont, &metrics.lfStatusFont}) {
            font->lfHeight = ::MulDiv(font->lfHeight, wanted, usual);
        }
        metrics.lfMessageFont.lfHeight = -wanted;
        apply(metrics);
    }

private:
    static void apply(NONCLIENTMETRICSW metrics)
    {
        // In this session only, not in the user's profile.
        EXPECT_TRUE(::SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
    }

    NONCLIENTMETRICSW m_saved;
};

// Tells \p window, as the system does, that the fonts of the non-client metrics changed.
void tellSettingChange(HWND window)
{
    ::SendMessageW(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS,
                   reinterpret_cast<LPARAM>(L"WindowMetrics"));
}

struct TextCase
{
    const char *name;
    int fontHeight; ///< the message font's height at 96 dpi
    int scale;      ///< the layout's scale in percent of the window's resolution
};

void PrintTo(const TextCase &row, std::ostream *out)
{
    *out << row.name;
}

class LargerTextLayout : public WindowTest, public ::testing::WithParamInterface<TextCase>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_text = std::make_unique<LargerText>();
        m_text->set(GetParam().fontHeight);
        tellSettingChange(window->handle());
        pumpAll();
    }
    void TearDown() override
    {
        m_text.reset();
        WindowTest::TearDown();
    }

    // The resolution the layout must be scaled to.
    int expectedLayoutDpi() const { return window->dpi() * GetParam().scale / 100; }

    std::unique_ptr<LargerText> m_text;
};

TEST_P(LargerTextLayout, scalesTheClientAreaAndEveryControlByTheText)
{
    const int dpi = expectedLayoutDpi();
    EXPECT_EQ(window->layoutDpi(), dpi);
    RECT client{};
    ::GetClientRect(window->handle(), &client);
    EXPECT_EQ((Size{client.right, client.bottom}), korvani::scaled(korvani::kClientSize, dpi));
    EXPECT_EQ(rectOf(placeOf(window->Button1)), korvani::scaled(korvani::kButton1Rect, dpi));
    const Rect edit = rectOf(placeOf(window->LabeledEdit1.handle));
    const Rect layoutEdit = korvani::scaled(korvani::kLabeledEdit1Rect, dpi);
    EXPECT_EQ(edit.left, layoutEdit.left);
    EXPECT_EQ(edit.top, layoutEdit.top);
    EXPECT_EQ(edit.width, layoutEdit.width);
    const RECT box = placeOf(window->CheckBox1);
    EXPECT_EQ(box.top, korvani::scaled(korvani::kCheckBox1Rect, dpi).top);
    const RECT bar = placeOf(window->StatusBar1.handle());
    EXPECT_EQ(bar.right, client.right);
    EXPECT_EQ(bar.bottom, client.bottom);
}

TEST_P(LargerTextLayout, everyControlTakesTheLargerFontAndKeepsItsCaptionInside)
{
    const LONG height = -korvani::scaled(GetParam().fontHeight, window->dpi());
    for (HWND control :
         {window->Button1, window->LabeledEdit1.handle, window->LabeledEdit1.EditLabel,
          window->CheckBox1, window->StatusBar1.handle()}) {
        EXPECT_EQ(logFontOf(control).lfHeight, height) << ::GetDlgCtrlID(control);
    }
    RECT client{};
    ::GetClientRect(window->handle(), &client);
    const int edge = korvani::win32::systemMetric(SM_CYEDGE, window->dpi());

    // The button's caption with room above and below it.
    const RECT button = placeOf(window->Button1);
    const SIZE buttonText = extentIn(window->Button1, wideTextOf(window->Button1));
    EXPECT_LE(buttonText.cy + 4 * edge, button.bottom - button.top);
    EXPECT_LE(buttonText.cx + 4 * edge, button.right - button.left);

    // The box's caption inside the window, and the box clear of the edit above and the button
    // below.
    HWND boxControl = window->CheckBox1;
    const RECT box = placeOf(boxControl);
    EXPECT_LE(box.right, client.right);
    EXPECT_GT(box.right - box.left, extentIn(boxControl, wideTextOf(boxControl)).cx);
    const RECT edit = placeOf(window->LabeledEdit1.handle);
    EXPECT_GT(box.top, edit.bottom);
    EXPECT_LT(box.bottom, button.top);

    // The label above the edit, inside the window, and a line of text inside the edit.
    const RECT label = placeOf(window->LabeledEdit1.EditLabel);
    EXPECT_GE(label.top, 0);
    EXPECT_LE(label.right, client.right);
    RECT editClient{};
    ::GetClientRect(window->LabeledEdit1.handle, &editClient);
    EXPECT_GE(editClient.bottom, lineHeightIn(window->LabeledEdit1.handle));

    // The status bar below the button, tall enough for its text.
    const RECT bar = placeOf(window->StatusBar1.handle());
    EXPECT_GE(bar.top, button.bottom);
    EXPECT_GE(bar.bottom - bar.top, lineHeightIn(window->StatusBar1.handle()));
}

TEST_P(LargerTextLayout, isKeptByAWindowMadeMeanwhileAndUndoneWithTheText)
{
    // A window made while the text is larger starts laid out for it.
    const int dpi = expectedLayoutDpi();
    {
        TForm1 another;
        EXPECT_EQ(another.layoutDpi(), dpi);
        RECT client{};
        ::GetClientRect(another.handle(), &client);
        EXPECT_EQ((Size{client.right, client.bottom}), korvani::scaled(korvani::kClientSize, dpi));
    }
    Form1 = window.get();
    m_text.reset();
    tellSettingChange(window->handle());
    pumpAll();
    EXPECT_EQ(window->layoutDpi(), window->dpi());
    RECT client{};
    ::GetClientRect(window->handle(), &client);
    EXPECT_EQ((Size{client.right, client.bottom}),
              korvani::scaled(korvani::kClientSize, window->dpi()));
}

INSTANTIATE_TEST_SUITE_P(TextSizes, LargerTextLayout,
                         ::testing::Values(TextCase{"at200Percent", 24, 200},
                                           TextCase{"at150Percent", 18, 150},
                                           TextCase{"smallerThanUsual", 10, 100}),
                         [](const auto &row) { return std::string(row.param.name); });

// The system may tell of a new text size by the section it changed alone, with no action named.
class TextSizeSection : public WindowTest
{
};

TEST_F(TextSizeSection, windowMetricsAloneLaysTheWindowOutForTheText)
{
    LargerText text;
    text.set(24);
    ::SendMessageW(window->handle(), WM_SETTINGCHANGE, 0,
                   reinterpret_cast<LPARAM>(L"WindowMetrics"));
    pumpAll();
    EXPECT_EQ(window->layoutDpi(), window->dpi() * 2);
    EXPECT_EQ(logFontOf(window->Button1).lfHeight, -korvani::scaled(24, window->dpi()));
    // Another section says nothing of the fonts.
    text.set(18);
    ::SendMessageW(window->handle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
    pumpAll();
    EXPECT_EQ(window->layoutDpi(), window->dpi() * 2);
}

} // namespace
