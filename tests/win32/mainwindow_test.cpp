// The native main window on real controls: its frame, place, controls, keyboard order, status
// bar, menu, icons and handlers, and the event loop's end.

#include "common/texts.h"
#include "common/windowlayout.h"
#include "win32/application.h"
#include "win32/controlids.h"
#include "win32/fakefiledialog.h"
#include "win32/windowtest.h"

#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using korvani::test::classOf;
using korvani::test::placeOf;
using korvani::test::statusBarText;
using korvani::test::textOf;
using korvani::test::WindowTest;
namespace ids = korvani::win32;

using MainWindow = WindowTest;

// Names a table's case by its own name.
constexpr auto caseName = [](const auto &testCase) { return std::string(testCase.param.name); };

// Reads the font a control actually draws with. WM_GETFONT answers null when a control was never
// given a font and falls back to the system font, so the null check catches a control that was
// left out. The handle still belongs to whoever set it and is not deleted here.
LOGFONTW fontOf(HWND control)
{
    LOGFONTW font{};
    auto handle = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    EXPECT_NE(handle, nullptr);
    ::GetObjectW(handle, sizeof(font), &font);
    return font;
}

// Measures one line of text in pixels, without any padding a control adds. A fresh DC has the
// default font selected, so the control's own font must go in first, or the size would belong to
// another face. The old font goes back before the DC is released.
SIZE textExtent(HWND control, const std::string &text)
{
    HDC dc = ::GetDC(control);
    HGDIOBJ old =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring wide = korvani::win32::toUtf16Lossy(text);
    SIZE size{};
    ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return size;
}

TEST_F(MainWindow, isForm1WhileItLives)
{
    EXPECT_EQ(Form1, window.get());
}

TEST_F(MainWindow, frameIsFixedWithCaptionSystemMenuAndMinimiseButton)
{
    HWND form = window->handle();
    EXPECT_EQ(classOf(form), L"TForm1");
    EXPECT_EQ(textOf(form), "Korvani");
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(form, GWL_STYLE));
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared
    // with the whole constant. A plain truth test would already pass for a window that has only a
    // border.
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
}

TEST_F(MainWindow, clientAreaBelowTheMenuBarIs400By191)
{
    HWND form = window->handle();
    EXPECT_EQ(::GetMenu(form), window->MainMenu1);
    RECT client{};
    ::GetClientRect(form, &client);
    EXPECT_EQ(client.right - client.left, 400);
    EXPECT_EQ(client.bottom - client.top, 191);

    // The frame is the one the system computes for that client area with a menu bar.
    RECT expected{0, 0, 400, 191};
    ::AdjustWindowRectEx(&expected, TForm1::kStyle, TRUE, TForm1::kExStyle);
    // AdjustWindowRectEx moves the left and top edges below zero as it grows the rectangle
    // outwards, so only the differences between edges can be compared with the real window, not
    // the coordinates themselves.
    RECT outer{};
    ::GetWindowRect(form, &outer);
    EXPECT_EQ(outer.right - outer.left, expected.right - expected.left);
    EXPECT_EQ(outer.bottom - outer.top, expected.bottom - expected.top);
}

TEST_F(MainWindow, isCentredOnTheWholeDesktopBy400By210)
{
    // The virtual screen spans all monitors, and its origin is negative when one stands left of or
    // above the primary, so the origin has to be added to the centring offset.
    const int left = ::GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = ::GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int width = ::GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int height = ::GetSystemMetrics(SM_CYVIRTUALSCREEN);
    RECT outer{};
    ::GetWindowRect(window->handle(), &outer);
    // The offset is computed from 400 by 210 and not from the window's real outer size. On a
    // single 1920 by 1080 screen this gives left (1920 - 400) / 2 = 760 and top (1080 - 210) / 2 =
    // 435.
    EXPECT_EQ(outer.left, left + (width - 400) / 2);
    EXPECT_EQ(outer.top, top + (height - 210) / 2);
}

TEST_F(MainWindow, canBeMinimisedAndRestoredButNeitherMaximisedNorResized)
{
    HWND form = window->handle();
    RECT before{};
    ::GetWindowRect(form, &before);
    // Both commands are sent although the frame offers neither. SC_SIZE on a sizable window would
    // start a modal sizing loop inside SendMessageW, so merely reaching the next line already
    // shows something. The rectangle is then compared as a whole, which catches a move as well as
    // a new size.
    for (const WPARAM command : {SC_MAXIMIZE, SC_SIZE}) {
        ::SendMessageW(form, WM_SYSCOMMAND, command, 0);
        pumpAll();
        RECT after{};
        ::GetWindowRect(form, &after);
        EXPECT_FALSE(::IsZoomed(form)) << command;
        EXPECT_TRUE(::EqualRect(&before, &after)) << command;
    }
    ::SendMessageW(form, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pumpAll();
    EXPECT_TRUE(::IsIconic(form));
    ::SendMessageW(form, WM_SYSCOMMAND, SC_RESTORE, 0);
    pumpAll();
    EXPECT_FALSE(::IsIconic(form));
    // Measured only after the restore, because a minimised window reports a parking position
    // instead of its real place.
    RECT restored{};
    ::GetWindowRect(form, &restored);
    EXPECT_TRUE(::EqualRect(&before, &restored));
}

// One row of the layout that Controls checks. The label and the status bar have tests of their
// own, since their place depends on the font or on the system's height.
struct ControlCase
{
    const char *name;
    int id;
    const wchar_t *className;
    korvani::Rect rect; ///< width and height 0: sized to its caption
    std::string caption;
    bool tabStop;
};

class Controls : public WindowTest, public ::testing::WithParamInterface<ControlCase>
{
};

TEST_P(Controls, standWhereTheLayoutPutsThemWithTheirCaptionAndFont)
{
    const ControlCase &c = GetParam();
    HWND control = ::GetDlgItem(window->handle(), c.id);
    ASSERT_NE(control, nullptr);
    // Window class names are case-insensitive, and a control may report its name in another case
    // than the one asked for, so the comparison ignores case.
    EXPECT_EQ(_wcsicmp(classOf(control).c_str(), c.className), 0) << classOf(control).c_str();
    const RECT place = placeOf(control);
    EXPECT_EQ(place.left, c.rect.left);
    EXPECT_EQ(place.top, c.rect.top);
    // A zero width marks a control that is sized to its caption. For the check box only the left
    // and top edges are compared here; its size is covered by
    // checkBoxHasTwoStatesAndTakesItsCaptionsSize.
    if (c.rect.width > 0) {
        EXPECT_EQ(place.right - place.left, c.rect.width);
        // The edit's height follows its font: the table's is that of the layout's 13-pixel line.
        const int fontGrowth = c.id == ids::kLabeledEdit1Id ? korvani::test::lineHeightIn(control) -
                                                                  korvani::kLayoutTextHeight
                                                            : 0;
        EXPECT_EQ(place.bottom - place.top, c.rect.height + fontGrowth);
    }
    EXPECT_EQ(textOf(control), c.caption);
    EXPECT_TRUE(::IsWindowVisible(control));
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(control, GWL_STYLE));
    EXPECT_EQ((style & WS_TABSTOP) != 0, c.tabStop);

    // The system's message font, as message boxes use it.
    NONCLIENTMETRICSW metrics{};
    // SystemParametersInfoW recognises the structure by this size and fails if it is not filled in
    // beforehand.
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0));
    const LOGFONTW font = fontOf(control);
    EXPECT_STREQ(font.lfFaceName, metrics.lfMessageFont.lfFaceName);
    EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
    EXPECT_EQ(font.lfWeight, metrics.lfMessageFont.lfWeight);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Controls,
    ::testing::Values(
        ControlCase{
            "Button1", ids::kButton1Id, L"Button", {16, 128, 336, 25}, "Datei auswählen", true},
        ControlCase{"LabeledEdit1", ids::kLabeledEdit1Id, L"Edit", {16, 48, 336, 21}, "", true},
        ControlCase{"CheckBox1",
                    ids::kCheckBox1Id,
                    L"Button",
                    {16, 88, 0, 0},
                    "Gross-/ Kleinschreibung beachten",
                    true}),
    caseName);

TEST_F(MainWindow, controlsAreCreatedInTheTablesOrder)
{
    // A new child window goes to the bottom of its siblings' Z order, so walking from GW_CHILD
    // along GW_HWNDNEXT yields the controls in the order they were created. Tab navigation follows
    // the same order, so inserting a control elsewhere changes the keyboard order too.
    std::vector<int> order;
    for (HWND child = ::GetWindow(window->handle(), GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        order.push_back(::GetDlgCtrlID(child));
    }
    // The label just before its edit, which takes its accessible name from it.
    EXPECT_EQ(order, (std::vector<int>{ids::kButton1Id, ids::kEditLabelId, ids::kLabeledEdit1Id,
                                       ids::kCheckBox1Id, ids::kStatusBar1Id}));
}

TEST_F(MainWindow, labelTakesItsCaptionsSizeAndStandsAboveTheEdit)
{
    HWND label = window->LabeledEdit1.EditLabel;
    EXPECT_EQ(::GetDlgCtrlID(label), ids::kEditLabelId);
    EXPECT_EQ(textOf(label), "Text in der zu löschenden Zeile");
    const RECT place = placeOf(label);
    const SIZE caption = textExtent(label, textOf(label));
    EXPECT_EQ(place.right - place.left, caption.cx);
    EXPECT_EQ(place.bottom - place.top, caption.cy);
    EXPECT_EQ(place.left, 16);
    // The label's bottom edge is fixed 3 pixels above the edit, at 45, and a taller font makes the
    // label grow upwards: a caption 13 pixels high starts at 32, one 15 pixels high at 30. The
    // label therefore never runs into the edit.
    EXPECT_EQ(place.bottom + 3, 48);
    EXPECT_TRUE(::IsWindowVisible(label));
    EXPECT_FALSE(::GetWindowLongPtrW(label, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(MainWindow, checkBoxHasTwoStatesAndTakesItsCaptionsSize)
{
    HWND box = window->CheckBox1;
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(box, GWL_STYLE));
    EXPECT_EQ(style & BS_TYPEMASK, static_cast<DWORD>(BS_AUTOCHECKBOX));
    const RECT place = placeOf(box);
    const SIZE caption = textExtent(box, korvani::test::textOf(box));
    // The width must leave room for the check mark beside the text. Only half the system's mark
    // width is demanded, so that the test does not depend on the exact spacing a theme uses.
    EXPECT_GT(place.right - place.left, caption.cx + ::GetSystemMetrics(SM_CXMENUCHECK) / 2);
    EXPECT_GE(place.bottom - place.top, caption.cy);
    // Far less than the edit's width: the box is not stretched over the window.
    EXPECT_LT(place.right - place.left, 336);

    ::SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_TRUE(window->readCaseFlag());
    ::SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(::SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_FALSE(window->readCaseFlag());

    // The flag is read once a line: however it is remembered, a change of the box between two
    // reads is seen by the second.
    EXPECT_FALSE(window->readCaseFlag());
    ::SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    // BM_SETCHECK changes the state without sending BN_CLICKED, unlike BM_CLICK. A remembered flag
    // that is refreshed only by that notification would still say unchecked here. The second read
    // then shows that an unchanged box keeps giving the same answer.
    EXPECT_TRUE(window->readCaseFlag());
    EXPECT_TRUE(window->readCaseFlag());
    ::SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_FALSE(window->readCaseFlag());
}

TEST_F(MainWindow, startsReadyForTyping)
{
    EXPECT_FALSE(::IsWindowEnabled(window->Button1));
    const auto buttonStyle = static_cast<DWORD>(::GetWindowLongPtrW(window->Button1, GWL_STYLE));
    EXPECT_EQ(buttonStyle & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    EXPECT_EQ(textOf(window->LabeledEdit1.handle), "");
    EXPECT_TRUE(::IsWindowEnabled(window->LabeledEdit1.handle));
    EXPECT_EQ(::GetFocus(), window->LabeledEdit1.handle);
    EXPECT_EQ(::SendMessageW(window->CheckBox1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(statusBarText(window->StatusBar1.handle()), "");
    EXPECT_EQ(window->readSearchText(), "");
    // Any length: the edit's limit is the most it can hold.
    EXPECT_GE(static_cast<unsigned long long>(
                  ::SendMessageW(window->LabeledEdit1.handle, EM_GETLIMITTEXT, 0, 0)),
              0x7FFFFFFEull);
    const auto editStyle =
        static_cast<DWORD>(::GetWindowLongPtrW(window->LabeledEdit1.handle, GWL_STYLE));
    EXPECT_FALSE(editStyle & (ES_PASSWORD | ES_MULTILINE));
}

TEST_F(MainWindow, pastingTextLongerThanAnyDefaultLimitKeepsItAllAndEnablesTheButton)
{
    // EM_REPLACESEL is what pasting does; it counts as the user's change.
    const std::wstring text(40000, L'x');
    ::SendMessageW(window->LabeledEdit1.handle, EM_REPLACESEL, TRUE,
                   reinterpret_cast<LPARAM>(text.c_str()));
    pumpAll();
    // The text is longer than the 32,767 characters an edit accepts by default, so a limit that
    // was not raised would cut it. The size counts UTF-8 bytes, which equals the number of
    // characters only because each x takes one byte.
    EXPECT_EQ(window->readSearchText().size(), 40000u);
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
}

struct TabCase
{
    const char *name;
    bool buttonEnabled;
    std::vector<int> order; ///< where each Tab from the check box on takes the focus
};

class TabOrder : public WindowTest, public ::testing::WithParamInterface<TabCase>
{
};

// The check box is the last tab stop, so the first Tab wraps round to the start. With the button
// disabled the focus goes to the edit, the check box and the edit again; with it enabled the
// button comes first and is reached again on the fourth Tab.
TEST_P(TabOrder, followsTheTableAndSkipsTheDisabledButton)
{
    ::EnableWindow(window->Button1, GetParam().buttonEnabled ? TRUE : FALSE);
    ::SetFocus(window->CheckBox1);
    std::vector<int> visited;
    // The number of presses comes from the expected list, so the two lists have equal length and a
    // failure points at a wrong stop, not a missing one.
    for (std::size_t i = 0; i < GetParam().order.size(); ++i) {
        press(VK_TAB);
        visited.push_back(::GetDlgCtrlID(::GetFocus()));
    }
    EXPECT_EQ(visited, GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(Table, TabOrder,
                         ::testing::Values(TabCase{"buttonDisabled",
                                                   false,
                                                   {ids::kLabeledEdit1Id, ids::kCheckBox1Id,
                                                    ids::kLabeledEdit1Id}},
                                           TabCase{"buttonEnabled",
                                                   true,
                                                   {ids::kButton1Id, ids::kLabeledEdit1Id,
                                                    ids::kCheckBox1Id, ids::kButton1Id}}),
                         caseName);

TEST_F(MainWindow, enterAndEscapeStartNoRun)
{
    // The button is neither the default nor the cancel button.
    ::EnableWindow(window->Button1, TRUE);
    ::SetFocus(window->LabeledEdit1.handle);
    auto *dialog = new int(0);
    // A backend that counts how often the dialog is asked for and then answers as if the user had
    // cancelled. The counter lives outside it because the window takes ownership of the backend,
    // while the test needs the number afterwards.
    struct CountingDialog final : korvani::win32::FileDialogBackend
    {
        explicit CountingDialog(int *count) : m_count(count) {}
        bool show(OPENFILENAMEW &) override
        {
            ++*m_count;
            return false;
        }
        int *m_count;
    };
    std::unique_ptr<int> count(dialog);
    window->OpenDialog1.setBackend(std::make_unique<CountingDialog>(count.get()));
    // Typing goes to the edit, which has the focus, so both keys are pressed where a user would
    // press them after entering a text. The button is enabled throughout, so a disabled button
    // cannot be the reason that nothing starts.
    type("Muster");
    press(VK_RETURN);
    press(VK_ESCAPE);
    EXPECT_EQ(*count, 0);
    // Even a cancelled dialog leaves one message behind, as EnterKey relies on, so an empty list
    // is a second sign that no run began.
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(::IsWindow(window->handle()));
}

// The button is reached in two ways because dialog navigation by Tab can also change which button
// is the default one, whereas a plain SetFocus does not. Enter has to work after both.
struct EnterCase
{
    const char *name;
    bool tabToTheButton; ///< otherwise SetFocus, as after a box, an activation or a mouse click
    int focus;           ///< the control that has the focus when Enter is pressed
    std::size_t runs;
};

class EnterKey : public WindowTest, public ::testing::WithParamInterface<EnterCase>
{
};

TEST_P(EnterKey, clicksTheFocusedButtonOnly)
{
    const EnterCase &c = GetParam();
    korvani::test::FakeFileDialog *dialog = korvani::test::standIn(window->OpenDialog1);
    // Typing is what enables Button1, which starts disabled. Without it Tab would pass over the
    // button and the two button cases could not reach it.
    type("Muster");
    if (c.tabToTheButton) {
        ::SetFocus(window->CheckBox1);
        press(VK_TAB);
    } else {
        ::SetFocus(::GetDlgItem(window->handle(), c.focus));
    }
    // Checked before Enter is pressed, since a focus that went elsewhere would let the two cases
    // that expect no run pass for the wrong reason.
    ASSERT_EQ(::GetDlgCtrlID(::GetFocus()), c.focus);
    press(VK_RETURN);
    EXPECT_EQ(dialog->requests.size(), c.runs);
    // A cancelled dialog: the run's not-found message and nothing else.
    EXPECT_EQ(messages.size(), c.runs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnterKey,
    ::testing::Values(EnterCase{"buttonFocusedDirectly", false, ids::kButton1Id, 1},
                      EnterCase{"buttonReachedByTab", true, ids::kButton1Id, 1},
                      EnterCase{"edit", false, ids::kLabeledEdit1Id, 0},
                      EnterCase{"checkBox", false, ids::kCheckBox1Id, 0}),
    caseName);

TEST_F(MainWindow, statusBarIsSimpleWithoutGripAndHoldsOneHiddenPanel)
{
    HWND bar = window->StatusBar1.handle();
    EXPECT_EQ(::GetDlgCtrlID(bar), ids::kStatusBar1Id);
    EXPECT_EQ(_wcsicmp(classOf(bar).c_str(), STATUSCLASSNAMEW), 0);
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(bar, GWL_STYLE));
    EXPECT_FALSE(style & SBARS_SIZEGRIP);
    EXPECT_FALSE(style & WS_TABSTOP);
    EXPECT_TRUE(::SendMessageW(bar, SB_ISSIMPLE, 0, 0));
    // There is room for more parts than the bar should have, so an extra one shows up in the
    // returned count. SB_GETPARTS returns the number of parts and fills in each one's right edge;
    // the first edge is thus the panel's width.
    int edges[4] = {};
    EXPECT_EQ(::SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(edges)), 1);
    EXPECT_EQ(edges[0], korvani::kStatusPanelWidth);

    // Docked to the bottom across the whole width, at the system's height.
    const RECT place = placeOf(bar);
    EXPECT_EQ(place.left, 0);
    EXPECT_EQ(place.right, 400);
    EXPECT_EQ(place.bottom, 191);
    // The height comes from the system and is only bounded. With the bottom at 191, the top must
    // be less than 181, so that the bar is tall enough for text, and at least 128 + 25 = 153, so
    // that it does not cover the button.
    EXPECT_GT(place.bottom - place.top, 10);
    EXPECT_LT(place.top, 191 - 10);
    EXPECT_GE(place.top, 128 + 25);
}

TEST_F(MainWindow, menuBarHoldsThreePlainCommands)
{
    HMENU bar = window->MainMenu1;
    ASSERT_EQ(::GetMenuItemCount(bar), 3);
    const std::vector<std::pair<UINT, std::string>> expected{
        {ids::kMenuItem3Id, "Ende"}, {ids::kMenuItem2Id, "Info"}, {ids::kMenuItem1Id, "Copyright"}};
    EXPECT_EQ(window->MenuItem3.id, expected[0].first);
    EXPECT_EQ(window->MenuItem2.id, expected[1].first);
    EXPECT_EQ(window->MenuItem1.id, expected[2].first);
    for (UINT position = 0; position < 3; ++position) {
        wchar_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof(item);
        // MIIM_FTYPE and MIIM_STRING ask for type and text separately, so the type stays a pure
        // flag value. MFT_STRING is zero, which makes the equality below rule out separators,
        // owner drawing and every other type flag at once.
        item.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        item.dwTypeData = text;
        // On input this is the buffer's capacity, and the call overwrites it with the text's
        // length. It must therefore be set anew for each item, which the fresh structure in every
        // round takes care of.
        item.cch = 64;
        ASSERT_TRUE(::GetMenuItemInfoW(bar, position, TRUE, &item));
        EXPECT_EQ(item.fType, static_cast<UINT>(MFT_STRING)) << position;
        EXPECT_EQ(item.hSubMenu, nullptr) << position;
        EXPECT_EQ(item.wID, expected[position].first);
        EXPECT_EQ(item.fState & (MFS_DISABLED | MFS_GRAYED), 0u) << position;
        EXPECT_EQ(korvani::win32::toUtf8Lossy(text), expected[position].second);
        // The system hands back the item's text as it was set, with any ampersand or tab still in
        // it, so their absence can be tested directly.
        EXPECT_EQ(std::wcschr(text, L'&'), nullptr) << "no access letter";
        EXPECT_EQ(std::wcschr(text, L'\t'), nullptr) << "no shortcut";
    }
}

// The pixels of \p bitmap, 32 bits each, bottom row first as a DIB stores them.
std::vector<std::uint8_t> pixelsOf(HBITMAP bitmap, int size)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    // A positive height asks for the bottom row first, the order in which an icon resource stores
    // its rows, so both byte sequences can be compared directly. At 32 bits a row needs no
    // padding: a 32-pixel image takes 32 * 32 * 4 = 4096 bytes.
    info.bmiHeader.biHeight = size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
    HDC dc = ::GetDC(nullptr);
    const int rows =
        ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(size), pixels.data(), &info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    EXPECT_EQ(rows, size);
    return pixels;
}

// The pixels of the image of the executable's MAINICON group that the system picks for \p size.
std::vector<std::uint8_t> mainIconPixels(int size, int &imageId)
{
    HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC group = ::FindResourceW(self, L"MAINICON", RT_GROUP_ICON);
    EXPECT_NE(group, nullptr);
    auto *directory = static_cast<BYTE *>(::LockResource(::LoadResource(self, group)));
    // Lets the system choose among the group's images just as it does when loading an icon, and
    // yields the number of the RT_ICON resource to read. The width check further down makes sure
    // that image has exactly the wanted size, since a scaled one could not match byte for byte.
    imageId = ::LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC image = ::FindResourceW(self, MAKEINTRESOURCEW(imageId), RT_ICON);
    EXPECT_NE(image, nullptr);
    const auto *bytes =
        static_cast<const std::uint8_t *>(::LockResource(::LoadResource(self, image)));
    const auto *header = reinterpret_cast<const BITMAPINFOHEADER *>(bytes);
    EXPECT_EQ(header->biWidth, size);
    EXPECT_EQ(header->biBitCount, 32);
    const std::uint8_t *pixels = bytes + header->biSize;
    // The colour pixels follow the header directly, as a 32-bit image has no palette. An icon's
    // DIB also carries its mask after them, so the length is worked out from the size and not from
    // the header's height, which counts both.
    return {pixels, pixels + static_cast<std::size_t>(size) * size * 4};
}

TEST_F(MainWindow, iconsAreMainIconsImagesAtTheSystemsSizes)
{
    struct IconCase
    {
        WPARAM which;
        int sizeMetric;
        int expectedImage; ///< with the usual 32 and 16 pixels
    };
    for (const IconCase c :
         {IconCase{ICON_BIG, SM_CXICON, 5}, IconCase{ICON_SMALL, SM_CXSMICON, 6}}) {
        SCOPED_TRACE(c.which == ICON_BIG ? "big" : "small");
        auto icon =
            reinterpret_cast<HICON>(::SendMessageW(window->handle(), WM_GETICON, c.which, 0));
        ASSERT_NE(icon, nullptr);
        // GetIconInfo creates two new bitmaps that the caller owns, hence the two DeleteObject
        // calls at the end of the round. The icon itself stays the window's and must not be
        // destroyed.
        ICONINFO info{};
        ASSERT_TRUE(::GetIconInfo(icon, &info));
        BITMAP colour{};
        ::GetObjectW(info.hbmColor, sizeof(colour), &colour);
        const int size = ::GetSystemMetrics(c.sizeMetric);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        int imageId = 0;
        const std::vector<std::uint8_t> expected = mainIconPixels(size, imageId);
        // Under display scaling the metrics give other sizes, for which the system may pick
        // another image. The number is checked only at the usual sizes, while the pixels are
        // compared at every size.
        if (size == 32 || size == 16) {
            EXPECT_EQ(imageId, c.expectedImage);
        }
        EXPECT_EQ(pixelsOf(info.hbmColor, size), expected);
        ::DeleteObject(info.hbmColor);
        ::DeleteObject(info.hbmMask);
    }
}

TEST_F(MainWindow, formCreateDisablesAndEveryUserEditEnablesTheButton)
{
    type("ab");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    // Called directly to disable the button again, so that each following edit has to enable it by
    // itself. Otherwise the state left by the first typing would let the later checks pass without
    // proof.
    window->FormCreate(window.get());
    EXPECT_FALSE(::IsWindowEnabled(window->Button1));
    type("\b");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1)) << "Backspace";
    EXPECT_EQ(window->readSearchText(), "a");
    window->FormCreate(window.get());
    type("\b");
    EXPECT_EQ(window->readSearchText(), "");
    EXPECT_TRUE(::IsWindowEnabled(window->Button1)) << "deleting the last character";
    window->FormCreate(window.get());
    ::SendMessageW(window->LabeledEdit1.handle, EM_UNDO, 0, 0);
    pumpAll();
    EXPECT_TRUE(::IsWindowEnabled(window->Button1)) << "undo";
}

TEST_F(MainWindow, textSetFromOutsideEnablesTheButtonToo)
{
    // Other programs, screen readers' value setting and dictation put text in with WM_SETTEXT;
    // the program itself never does.
    ::SetWindowTextW(window->LabeledEdit1.handle, L"von au\u00dfen");
    pumpAll();
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    // The literal is split because a hex escape takes in every hex digit that follows, and the e
    // of "en" is one. In one piece the escape would swallow it.
    EXPECT_EQ(window->readSearchText(), "von au\xc3\x9f"
                                        "en");

    // Also when emptied that way, and from another thread, as another program's text arrives.
    window->FormCreate(window.get());
    std::atomic<bool> answered{false};
    std::atomic<bool> done{false};
    // A message from another thread is delivered only while this thread looks at its queue.
    // Joining straight away would keep the sender waiting until its timeout, so the test pumps
    // until the sender is finished and joins afterwards.
    std::thread other([&] {
        DWORD_PTR result = 0;
        answered =
            ::SendMessageTimeoutW(window->LabeledEdit1.handle, WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>(L""), SMTO_NORMAL, 10000, &result) != 0;
        // Set last, so that once the loop sees it the answer has already been stored.
        done = true;
    });
    // The other thread gives up after 10 s, so this ends in time whatever happens.
    while (!done) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        pumpAll();
    }
    other.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(::IsWindowEnabled(window->Button1));
    EXPECT_EQ(window->readSearchText(), "");
}

TEST_F(MainWindow, searchTextIsReadAsUtf8)
{
    type("Grüße ä €");
    EXPECT_EQ(window->readSearchText(), "Gr\xc3\xbc\xc3\x9f"
                                        "e \xc3\xa4 \xe2\x82\xac");
}

struct MenuCase
{
    const char *name;
    int id;
    std::string text;
};

class MenuCommands : public WindowTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(MenuCommands, showTheirTextInTheMessageBoxEachTime)
{
    // Picked twice to show that a command still works after its first use. The messages add up, so
    // their number must equal the round's.
    for (std::size_t pickNumber = 1; pickNumber <= 2; ++pickNumber) {
        pick(GetParam().id);
        ASSERT_EQ(messages.size(), pickNumber);
        EXPECT_EQ(messages.back().text, GetParam().text);
        EXPECT_EQ(messages.back().owner, window->handle());
    }
    EXPECT_TRUE(::IsWindow(window->handle()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, MenuCommands,
    ::testing::Values(
        MenuCase{"Info", ids::kMenuItem2Id,
                 "Dieses Programm ist FREEWARE und l\xc3\xb6scht OHNE R\xc3\xbc"
                 "ckfrage ALLE Zeilen\r"
                 "in denen der eingegbene Text IRGENDWO vorhanden ist.\r"
                 "Die bereinigte Datei wir im Quellverzeichnis gespeichert und erh\xc3\xa4lt ein "
                 "\"2\" an die Extention angeh\xc3\xa4ngt."},
        MenuCase{"Copyright", ids::kMenuItem1Id, korvani::copyrightNotice()}),
    caseName);

struct QuitCase
{
    const char *name;
    UINT message;
    WPARAM wParam;
};

class Quitting : public WindowTest, public ::testing::WithParamInterface<QuitCase>
{
};

// PostQuitMessage holds WM_QUIT back until the posted messages have been taken, so the Info
// command behind the quit is still handled and leaves exactly one message. A loop that stopped at
// once would leave none, and one that handled a message twice would leave two.
TEST_P(Quitting, endsTheLoopWithZeroAfterTheMessagesAlreadyWaiting)
{
    HWND form = window->handle();
    ::PostMessageW(form, GetParam().message, GetParam().wParam, 0);
    // Waiting behind the quit: still handled, as a second click would be.
    ::PostMessageW(form, WM_COMMAND, MAKEWPARAM(ids::kMenuItem2Id, 0), 0);
    EXPECT_EQ(korvani::win32::runMessageLoop(form), 0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(errors.empty());
    // The window goes only with its owner, after the loop.
    EXPECT_TRUE(::IsWindow(form));
}

// A WM_COMMAND with zero in the high word is a menu choice. The other two rows are the ways a
// frame is closed, whose default handling would destroy the window, which the test's last check
// rules out.
INSTANTIATE_TEST_SUITE_P(Table, Quitting,
                         ::testing::Values(QuitCase{"Ende", WM_COMMAND,
                                                    MAKEWPARAM(ids::kMenuItem3Id, 0)},
                                           QuitCase{"closeBox", WM_CLOSE, 0},
                                           QuitCase{"systemMenuClose", WM_SYSCOMMAND, SC_CLOSE}),
                         caseName);

TEST_F(MainWindow, failureEscapingAHandlerIsReportedAndTheProgramGoesOn)
{
    struct Case
    {
        std::function<void()> failure;
        std::string reported;
    };
    const std::vector<Case> cases{
        {[] { throw std::runtime_error("Datei kaputt: \xc3\xa4"); }, "Datei kaputt: \xc3\xa4"},
        {[] { throw 42; }, std::string(korvani::kUnknownFailure)},
    };
    for (const Case &c : cases) {
        errors.clear();
        // The box is replaced by one that throws, so the exception arises inside the menu handler,
        // within the window procedure. One case throws a standard exception, whose text must be
        // reported; the other throws an int, which has no text and must give the general one.
        window->setMessageBox([&c](HWND, std::string_view) { c.failure(); });
        pick(ids::kMenuItem2Id);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text, c.reported);
        EXPECT_EQ(errors[0].owner, window->handle());
    }
    // The window still works.
    window->setMessageBox([this](HWND owner, std::string_view text) {
        messages.push_back({std::string(text), owner, {}});
    });
    pick(ids::kMenuItem1Id);
    // Exactly one, because the throwing boxes recorded nothing and this working box is the first
    // to do so.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(MainWindow, endingTheProgramFromTheErrorBoxExitsWithOne)
{
    // In this style the child process runs the test from its start and so builds its own window
    // instead of using the parent's. Should the pick return, the exit with 0 ends the child with
    // the wrong code, and the test fails instead of going on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            window->setErrorBox(
                [](HWND, std::string_view) { return korvani::win32::ErrorChoice::EndProgram; });
            window->setMessageBox([](HWND, std::string_view) { throw std::runtime_error("x"); });
            pick(ids::kMenuItem2Id);
            std::exit(0);
        },
        ::testing::ExitedWithCode(korvani::kErrorBoxExitCode), "");
}

// New system colours, a high-contrast theme among them, reach every control: the system tells
// only the top-level window.
LRESULT CALLBACK countColourChange(HWND control, UINT message, WPARAM wParam, LPARAM lParam,
                                   [[maybe_unused]] UINT_PTR id, DWORD_PTR count)
{
    // The subclass counts the message and passes it on, so the control still reacts as usual. The
    // counter's address travels in the subclass's reference data. On WM_NCDESTROY the subclass
    // removes itself, as it must be gone before the control is.
    if (message == WM_SYSCOLORCHANGE) {
        ++*reinterpret_cast<int *>(count);
    } else if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(control, countColourChange, 0);
    }
    return ::DefSubclassProc(control, message, wParam, lParam);
}

class ColourChange : public korvani::test::WindowTest
{
};

TEST_F(ColourChange, reachesEveryControl)
{
    const HWND controls[] = {window->Button1, window->CheckBox1, window->LabeledEdit1.handle,
                             window->LabeledEdit1.EditLabel, window->StatusBar1.handle()};
    int told[std::size(controls)] = {};
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        ASSERT_TRUE(::SetWindowSubclass(controls[i], countColourChange, 0,
                                        reinterpret_cast<DWORD_PTR>(&told[i])));
    }
    ::SendMessageW(window->handle(), WM_SYSCOLORCHANGE, 0, 0);
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        // SendMessageW returns only after the form has handled the message, so the counts can be
        // read at once. Exactly one is demanded, which also catches a control that is told twice.
        EXPECT_EQ(told[i], 1) << "control " << ::GetDlgCtrlID(controls[i]);
        ::RemoveWindowSubclass(controls[i], countColourChange, 0);
    }
}

} // namespace
