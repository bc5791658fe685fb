// The native window and its message box at the resolution of their monitor: sized and laid out
// from the layout's 96-dpi pixels, each caption inside its control in the control's own font,
// and laid out anew when the window moves to a monitor of another resolution. The suite runs at
// the resolution the system has; under Wine the cross test runs it again at 120, 144 and
// 192 dpi, and KORVANI_TEST_DPI then names the resolution the window must have started at.

#include "common/texts.h"
#include "common/windowlayout.h"
#include "win32/controlids.h"
#include "win32/dpi.h"
#include "win32/messagebox.h"
#include "win32/winapi.h"
#include "win32/windowtest.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using korvani::Rect;
using korvani::Size;
using korvani::test::extentIn;
using korvani::test::lineHeightIn;
using korvani::test::logFontOf;
using korvani::test::placeOf;
using korvani::test::WindowTest;
using korvani::win32::rectOf;
namespace ids = korvani::win32;

Size clientSizeOf(HWND window)
{
    RECT client{};
    ::GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// The message font's height at \p dpi, as the system gives it for that resolution.
LONG messageFontHeight(int dpi)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (const auto forDpi = korvani::win32::systemDpiFunctions().systemParametersInfoForDpi) {
        EXPECT_TRUE(
            forDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0, static_cast<UINT>(dpi)));
        return metrics.lfMessageFont.lfHeight;
    }
    EXPECT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
    return ::MulDiv(metrics.lfMessageFont.lfHeight, dpi, korvani::win32::systemDpi());
}

// The side of the icon \p which (ICON_BIG, ICON_SMALL) that \p window shows.
int iconSide(HWND window, WPARAM which)
{
    auto icon = reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, which, 0));
    EXPECT_NE(icon, nullptr);
    ICONINFO info{};
    if (icon == nullptr || !::GetIconInfo(icon, &info)) {
        return 0;
    }
    BITMAP colour{};
    ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    return colour.bmWidth;
}

// Tells \p window, as the system does, that it is now shown at \p dpi, with \p suggested as its
// new outer rectangle.
void sendDpiChanged(HWND window, int dpi, RECT suggested)
{
    ::SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
}

// An outer rectangle for \p window at \p dpi: where it is, and as big as its frame takes.
RECT suggestionAt(HWND window, int dpi)
{
    RECT outer{};
    ::GetWindowRect(window, &outer);
    const Size client = korvani::scaled(korvani::kClientSize, dpi);
    RECT frame{0, 0, client.width, client.height};
    ::AdjustWindowRectEx(&frame, TForm1::kStyle, TRUE, TForm1::kExStyle);
    return {outer.left, outer.top, outer.left + frame.right - frame.left,
            outer.top + frame.bottom - frame.top};
}

// The resolution the runner set up the system for, or 0 when it names none.
int requestedDpi()
{
    const char *value = std::getenv("KORVANI_TEST_DPI");
    return value != nullptr ? std::atoi(value) : 0;
}

TEST(DpiAwareness, processFollowsEachMonitorsResolution)
{
    // What the manifest asks for: per monitor, v2 where the system knows it. Systems before
    // Windows 10 1607 have no way to ask.
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI *)();
    using AwarenessOf = int(WINAPI *)(DPI_AWARENESS_CONTEXT);
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    const auto context = reinterpret_cast<GetContext>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
    const auto awareness = reinterpret_cast<AwarenessOf>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    if (context != nullptr && awareness != nullptr) {
        constexpr int kPerMonitorAware = 2; // DPI_AWARENESS_PER_MONITOR_AWARE, v1 and v2 alike
        EXPECT_EQ(awareness(context()), kPerMonitorAware);
    }
    if (const int dpi = requestedDpi(); dpi != 0) {
        EXPECT_EQ(korvani::win32::systemDpi(), dpi) << "the system is not at the resolution asked";
    }
}

struct Resolution
{
    int dpi;
    Size client;
    Rect button;
    Rect edit;      ///< its height unused: the line of its font and editRoom
    int editRoom;   ///< the room around the edit's line
    int labelGap;   ///< between the label's bottom edge and the edit
    int panelWidth; ///< the status bar's hidden panel
};

class DpiLayout : public WindowTest, public ::testing::WithParamInterface<Resolution>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        m_startDpi = korvani::win32::dpiOf(window->handle());
        if (GetParam().dpi != m_startDpi) {
            // As if the window had been moved to a monitor of that resolution.
            sendDpiChanged(window->handle(), GetParam().dpi,
                           suggestionAt(window->handle(), GetParam().dpi));
            pumpAll();
        }
    }

    // The resolution of the window's monitor, which the window starts at.
    int m_startDpi = 0;
};

TEST_P(DpiLayout, scalesTheClientAreaAndEveryControl)
{
    const Resolution &r = GetParam();
    HWND form = window->handle();
    ASSERT_EQ(window->dpi(), r.dpi);
    EXPECT_EQ(clientSizeOf(form), r.client);
    EXPECT_EQ(rectOf(placeOf(window->Button1)), r.button);

    const Rect edit = rectOf(placeOf(window->LabeledEdit1.handle));
    EXPECT_EQ(edit.left, r.edit.left);
    EXPECT_EQ(edit.top, r.edit.top);
    EXPECT_EQ(edit.width, r.edit.width);
    EXPECT_EQ(edit.height, lineHeightIn(window->LabeledEdit1.handle) + r.editRoom);

    const RECT label = placeOf(window->LabeledEdit1.EditLabel);
    EXPECT_EQ(label.left, r.edit.left);
    EXPECT_EQ(label.bottom + r.labelGap, r.edit.top);

    const RECT box = placeOf(window->CheckBox1);
    const Rect layoutBox = korvani::scaled(korvani::kCheckBox1Rect, r.dpi);
    EXPECT_EQ(box.left, layoutBox.left);
    EXPECT_EQ(box.top, layoutBox.top);

    HWND bar = window->StatusBar1.handle();
    const RECT barPlace = placeOf(bar);
    EXPECT_EQ(barPlace.left, 0);
    EXPECT_EQ(barPlace.right, r.client.width);
    EXPECT_EQ(barPlace.bottom, r.client.height);
    EXPECT_GE(barPlace.top, r.button.top + r.button.height);
    int edges[4] = {};
    EXPECT_EQ(::SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 1);
    EXPECT_EQ(edges[0], r.panelWidth);
}

TEST_P(DpiLayout, everyControlTakesTheMessageFontForItsResolution)
{
    const LONG height = messageFontHeight(GetParam().dpi);
    for (HWND control :
         {window->Button1, window->LabeledEdit1.handle, window->LabeledEdit1.EditLabel,
          window->CheckBox1, window->StatusBar1.handle()}) {
        EXPECT_EQ(logFontOf(control).lfHeight, height) << ::GetDlgCtrlID(control);
    }
}

TEST_P(DpiLayout, everyCaptionFitsItsControl)
{
    const int dpi = GetParam().dpi;
    const int edge = korvani::win32::systemMetric(SM_CYEDGE, dpi);

    HWND button = window->Button1;
    const SIZE buttonText = extentIn(button, korvani::test::wideTextOf(button));
    const RECT buttonPlace = placeOf(button);
    EXPECT_LE(buttonText.cx + 4 * edge, buttonPlace.right - buttonPlace.left);
    EXPECT_LE(buttonText.cy + 2 * edge, buttonPlace.bottom - buttonPlace.top);

    // The label is exactly as big as its caption.
    HWND label = window->LabeledEdit1.EditLabel;
    const SIZE labelText = extentIn(label, korvani::test::wideTextOf(label));
    const RECT labelPlace = placeOf(label);
    EXPECT_EQ(labelPlace.right - labelPlace.left, labelText.cx);
    EXPECT_EQ(labelPlace.bottom - labelPlace.top, labelText.cy);

    HWND box = window->CheckBox1;
    const SIZE boxText = extentIn(box, korvani::test::wideTextOf(box));
    const RECT boxPlace = placeOf(box);
    EXPECT_GT(boxPlace.right - boxPlace.left,
              boxText.cx + korvani::win32::systemMetric(SM_CXMENUCHECK, dpi) / 2);
    EXPECT_GE(boxPlace.bottom - boxPlace.top, boxText.cy);

    // A line of text fits inside the edit's frame, with room to spare.
    HWND edit = window->LabeledEdit1.handle;
    RECT editClient{};
    ::GetClientRect(edit, &editClient);
    EXPECT_GE(editClient.bottom, lineHeightIn(edit) + edge);
    type("Grüße aus Köln");
    EXPECT_LE(extentIn(edit, L"Gr\u00fc\u00dfe aus K\u00f6ln").cy, editClient.bottom);

    // The bar's text, as long as a countdown of a big file gets.
    HWND bar = window->StatusBar1.handle();
    window->setStatusText("Noch 2147483647 Zeilen");
    window->StatusBar1.showPending();
    RECT barClient{};
    ::GetClientRect(bar, &barClient);
    EXPECT_GE(barClient.bottom, lineHeightIn(bar) + edge);
}

TEST_P(DpiLayout, iconsTakeTheSizesForTheResolution)
{
    const int dpi = GetParam().dpi;
    EXPECT_EQ(iconSide(window->handle(), ICON_BIG), korvani::win32::systemMetric(SM_CXICON, dpi));
    EXPECT_EQ(iconSide(window->handle(), ICON_SMALL),
              korvani::win32::systemMetric(SM_CXSMICON, dpi));
    if (dpi == 144) {
        EXPECT_EQ(iconSide(window->handle(), ICON_BIG), 48);
        EXPECT_EQ(iconSide(window->handle(), ICON_SMALL), 24);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, DpiLayout,
    ::testing::Values(Resolution{96, {400, 191}, {16, 128, 336, 25}, {16, 48, 336, 0}, 8, 3, 50},
                      Resolution{120, {500, 239}, {20, 160, 420, 31}, {20, 60, 420, 0}, 10, 4, 63},
                      Resolution{144, {600, 287}, {24, 192, 504, 38}, {24, 72, 504, 0}, 12, 5, 75},
                      Resolution{
                          192, {800, 382}, {32, 256, 672, 50}, {32, 96, 672, 0}, 16, 6, 100}),
    [](const auto &row) { return std::to_string(row.param.dpi); });

// Every child's place and the window's outer size.
std::vector<Rect> geometryOf(HWND window)
{
    RECT outer{};
    ::GetWindowRect(window, &outer);
    std::vector<Rect> places{{0, 0, outer.right - outer.left, outer.bottom - outer.top}};
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        places.push_back(rectOf(placeOf(child)));
    }
    return places;
}

using DpiChange = WindowTest;

TEST_F(DpiChange, windowStartsLaidOutForItsMonitorsResolution)
{
    HWND form = window->handle();
    const int dpi = korvani::win32::dpiOf(form);
    if (requestedDpi() != 0) {
        EXPECT_EQ(dpi, requestedDpi());
    }
    EXPECT_EQ(window->dpi(), dpi);
    EXPECT_EQ(clientSizeOf(form), korvani::scaled(korvani::kClientSize, dpi));
    EXPECT_EQ(logFontOf(window->Button1).lfHeight, messageFontHeight(dpi));
}

TEST_F(DpiChange, windowIsCentredOnTheDesktopByTheLayoutsSizeAtItsResolution)
{
    struct Centring
    {
        int dpi;
        Size size;
    };
    const Centring sizes[] = {
        {96, {400, 210}}, {120, {500, 263}}, {144, {600, 315}}, {192, {800, 420}}};
    Size size = korvani::scaled(korvani::kLayoutWindowSize, window->dpi());
    for (const Centring &c : sizes) {
        if (c.dpi == window->dpi()) {
            EXPECT_EQ(size, c.size);
        }
    }
    const Rect desktop{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT outer{};
    ::GetWindowRect(window->handle(), &outer);
    EXPECT_EQ(outer.left, desktop.left + (desktop.width - size.width) / 2);
    EXPECT_EQ(outer.top, desktop.top + (desktop.height - size.height) / 2);
}

TEST_F(DpiChange, backAtTheFirstResolutionEveryPixelIsWhereItWas)
{
    HWND form = window->handle();
    const int first = window->dpi();
    const std::vector<Rect> before = geometryOf(form);
    const LONG fontHeight = logFontOf(window->Button1).lfHeight;
    for (const int other : {first == 144 ? 192 : 144, first}) {
        sendDpiChanged(form, other, suggestionAt(form, other));
        pumpAll();
    }
    EXPECT_EQ(window->dpi(), first);
    EXPECT_EQ(geometryOf(form), before);
    EXPECT_EQ(logFontOf(window->Button1).lfHeight, fontHeight);
}

TEST_F(DpiChange, windowGoesToTheSuggestedCornerWithTheScaledClientArea)
{
    HWND form = window->handle();
    const int other = window->dpi() == 120 ? 168 : 120;
    RECT suggested = suggestionAt(form, other);
    // The system's suggestion may be off the layout's size by its own rounding.
    ::OffsetRect(&suggested, 37, 23);
    suggested.right += 3;
    suggested.bottom -= 2;
    sendDpiChanged(form, other, suggested);
    pumpAll();
    RECT outer{};
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(clientSizeOf(form), korvani::scaled(korvani::kClientSize, other));
    // The controls still work at the new resolution.
    type("x");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    EXPECT_EQ(window->readSearchText(), "x");
}

// Calls \p look with the message box that \p open brings up, then closes the box. The look runs
// from a timer of this thread inside the box's own loop, so that no other thread waits on this
// one; a box that does not come up, or does not close, fails the test within a few seconds.
void whileBoxIsUp(const std::function<void()> &open, const std::function<void(HWND)> &look)
{
    struct Watch
    {
        const std::function<void(HWND)> *look;
        int ticks = 0;
        HWND box = nullptr;
    };
    static Watch *current = nullptr;
    Watch watch{&look};
    current = &watch;
    constexpr int kTicks = 300; // of 10 ms each, at the least
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        if (current == nullptr) {
            return; // a tick still queued when the box had gone
        }
        Watch &w = *current;
        ++w.ticks;
        if (w.box == nullptr) {
            ::EnumThreadWindows(
                ::GetCurrentThreadId(),
                [](HWND candidate, LPARAM parameter) -> BOOL {
                    if (::IsWindowVisible(candidate) &&
                        ::GetWindow(candidate, GW_OWNER) != nullptr &&
                        korvani::test::classOf(candidate) == L"#32770") {
                        *reinterpret_cast<HWND *>(parameter) = candidate;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&w.box));
            if (w.box != nullptr) {
                (*w.look)(w.box);
                ::EndDialog(w.box, IDOK);
            }
        }
        if (w.ticks == kTicks) {
            ADD_FAILURE() << (w.box == nullptr ? "no box came up" : "the box did not close");
            HWND stuck = w.box != nullptr ? w.box : ::GetActiveWindow();
            if (stuck != nullptr && ::GetWindow(stuck, GW_OWNER) != nullptr) {
                ::EndDialog(stuck, IDCANCEL);
            }
        }
    });
    ASSERT_NE(timer, 0u);
    open();
    ::KillTimer(nullptr, timer);
    current = nullptr;
    EXPECT_NE(watch.box, nullptr);
}

struct BoxPlaces
{
    int dpi = 0;
    RECT icon{};
    SIZE iconImage{};
    RECT text{};
    SIZE textNeeds{};
    RECT button{};
    SIZE buttonText{};
    LONG fontHeight = 0;
};

BoxPlaces placesIn(HWND box, int dpi)
{
    BoxPlaces places;
    places.dpi = dpi;
    HWND icon = ::GetDlgItem(box, ids::kMessageIconId);
    places.icon = placeOf(icon);
    auto image = reinterpret_cast<HICON>(::SendMessageW(icon, STM_GETICON, 0, 0));
    ICONINFO info{};
    if (image != nullptr && ::GetIconInfo(image, &info)) {
        BITMAP colour{};
        ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
        places.iconImage = {colour.bmWidth, colour.bmHeight};
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
    HWND text = ::GetDlgItem(box, ids::kMessageTextId);
    places.text = placeOf(text);
    const std::wstring content = korvani::test::wideTextOf(text);
    RECT needs{0, 0, places.text.right - places.text.left, 0};
    HDC dc = ::GetDC(text);
    HGDIOBJ old = ::SelectObject(dc, korvani::test::fontHandleOf(text));
    ::DrawTextW(dc, content.c_str(), static_cast<int>(content.size()), &needs,
                DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
    ::SelectObject(dc, old);
    ::ReleaseDC(text, dc);
    places.textNeeds = {needs.right - needs.left, needs.bottom - needs.top};
    HWND ok = ::GetDlgItem(box, IDOK);
    places.button = placeOf(ok);
    places.buttonText = extentIn(ok, L"OK");
    places.fontHeight = logFontOf(text).lfHeight;
    return places;
}

void expectLaidOutFor(const BoxPlaces &p)
{
    SCOPED_TRACE(std::to_string(p.dpi) + " dpi");
    const int iconSide = korvani::win32::systemMetric(SM_CXICON, p.dpi);
    const int margin = korvani::scaled(11, p.dpi);
    EXPECT_EQ(p.icon.left, margin);
    EXPECT_EQ(p.icon.top, margin);
    EXPECT_EQ(p.icon.right - p.icon.left, iconSide);
    EXPECT_EQ(p.iconImage.cx, iconSide) << "the icon drawn at its full size, not stretched";
    EXPECT_EQ(p.text.left, margin + iconSide + margin);
    EXPECT_GE(p.text.bottom - p.text.top, p.textNeeds.cy);
    EXPECT_GE(p.text.right - p.text.left, p.textNeeds.cx);
    EXPECT_EQ(p.button.right - p.button.left, korvani::scaled(75, p.dpi));
    EXPECT_EQ(p.button.bottom - p.button.top, korvani::scaled(23, p.dpi));
    EXPECT_LT(p.buttonText.cx, p.button.right - p.button.left);
    EXPECT_LT(p.buttonText.cy, p.button.bottom - p.button.top);
    EXPECT_EQ(p.fontHeight, messageFontHeight(p.dpi));
}

using DpiMessageBox = WindowTest;

TEST_F(DpiMessageBox, isLaidOutForItsOwnersResolutionAndAnewOnAnother)
{
    const int first = korvani::win32::dpiOf(window->handle());
    const int other = first == 192 ? 120 : 192;
    BoxPlaces atFirst;
    BoxPlaces atOther;
    RECT suggested{};
    RECT moved{};
    whileBoxIsUp([&] { korvani::win32::showMessageBox(window->handle(), korvani::kHelpText); },
                 [&](HWND box) {
                     atFirst = placesIn(box, first);
                     // Dragged onto a monitor of another resolution.
                     ::GetWindowRect(box, &suggested);
                     ::OffsetRect(&suggested, 40, 30);
                     ::SendMessageW(box, WM_DPICHANGED, MAKEWPARAM(other, other),
                                    reinterpret_cast<LPARAM>(&suggested));
                     atOther = placesIn(box, other);
                     ::GetWindowRect(box, &moved);
                 });
    expectLaidOutFor(atFirst);
    expectLaidOutFor(atOther);
    EXPECT_EQ(moved.left, suggested.left);
    EXPECT_EQ(moved.top, suggested.top);
}

TEST(DpiFallbacks, withoutTheNewerFunctionsTheSystemsResolutionIsScaled)
{
    // What Windows 7 and 8 give the window, against what the running system tells itself.
    const korvani::win32::DpiFunctions none;
    const int system = korvani::win32::systemDpi();
    EXPECT_EQ(korvani::win32::dpiOf(::GetDesktopWindow(), none), system);
    for (const int dpi : {96, 120, 144, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        // Scaled from the system's resolution, so exact there and within a pixel elsewhere.
        const int slack = dpi == system ? 0 : 1;
        for (const int metric : {SM_CXICON, SM_CXSMICON, SM_CXMENUCHECK}) {
            EXPECT_NEAR(korvani::win32::systemMetric(metric, dpi, none),
                        korvani::win32::systemMetric(metric, dpi), slack)
                << metric;
        }
        LOGFONTW scaledFont{};
        LOGFONTW ownFont{};
        const auto fallback = korvani::win32::createMessageFont(dpi, none);
        const auto own = korvani::win32::createMessageFont(dpi);
        ::GetObjectW(fallback.get(), sizeof(scaledFont), &scaledFont);
        ::GetObjectW(own.get(), sizeof(ownFont), &ownFont);
        EXPECT_NEAR(scaledFont.lfHeight, ownFont.lfHeight, slack);
        EXPECT_STREQ(scaledFont.lfFaceName, ownFont.lfFaceName);
        if (dpi == system) {
            const RECT client{0, 0, 400, 191};
            const RECT withFallback = korvani::win32::outerRect(client, TForm1::kStyle, true,
                                                                TForm1::kExStyle, dpi, none);
            const RECT withOwn =
                korvani::win32::outerRect(client, TForm1::kStyle, true, TForm1::kExStyle, dpi);
            EXPECT_TRUE(::EqualRect(&withFallback, &withOwn));
        }
    }
}

} // namespace
