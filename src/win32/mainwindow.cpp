#include "win32/mainwindow.h"

#include "common/texts.h"
#include "common/windowlayout.h"
#include "removal/removalrun.h"
#include "win32/busywait.h"
#include "win32/dpi.h"
#include "win32/textmeasure.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <commctrl.h>

#include <cstdlib>
#include <exception>
#include <utility>

TForm1 *Form1 = nullptr;

namespace {

using korvani::Rect;
using korvani::win32::throwLastError;
using korvani::win32::toUtf16Lossy;

HMENU menuId(int id)
{
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

korvani::win32::IconHandle loadMainIcon(HINSTANCE instance, int widthMetric, int heightMetric,
                                        int dpi)
{
    // Not shared: LoadImageW then picks the group's image nearest to the size asked for.
    korvani::win32::IconHandle icon(static_cast<HICON>(::LoadImageW(
        instance, L"MAINICON", IMAGE_ICON, korvani::win32::systemMetric(widthMetric, dpi),
        korvani::win32::systemMetric(heightMetric, dpi), LR_DEFAULTCOLOR)));
    if (!icon) {
        throwLastError("LoadImageW(MAINICON)");
    }
    return icon;
}

// The command of the window's first show for the nCmdShow the program was started with:
// minimised when that is asked for, and otherwise a normal show, never a maximised one. The
// normal show is SW_RESTORE rather than SW_SHOW or SW_SHOWNORMAL, which the system may replace
// on the first show with the starter's own choice, a maximise among them.
int firstShowCommand(int requested)
{
    switch (requested) {
    case SW_SHOWMINIMIZED:
        return SW_SHOWMINIMIZED;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return SW_SHOWMINNOACTIVE;
    default:
        return SW_RESTORE;
    }
}

// Whether \p lParam of WM_SETTINGCHANGE names the section of the window metrics, the fonts of
// the title bar, menus, status bars and messages among them.
bool isWindowMetricsSection(LPARAM lParam)
{
    const auto *section = reinterpret_cast<const wchar_t *>(lParam);
    return section != nullptr &&
           ::CompareStringOrdinal(section, -1, L"WindowMetrics", -1, TRUE) == CSTR_EQUAL;
}

BOOL CALLBACK forwardColourChange(HWND control, [[maybe_unused]] LPARAM unused)
{
    ::SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
    return TRUE;
}

// Moves \p control to \p rect in its parent's client area.
void place(HWND control, const Rect &rect)
{
    ::SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

TForm1::TForm1(HINSTANCE instance)
{
    // The run and the rest of the program find the window here while it is still being built.
    Form1 = this;
    try {
        m_messageBox = korvani::win32::showMessageBox;
        m_errorBox = korvani::win32::showErrorBox;
        createWindow(instance);
        takeDpi(korvani::win32::dpiOf(m_window.get()));
        buildControls();
        buildMenu();
        layOut();
        fitClientArea();
        FormCreate(m_window.get());
    } catch (...) {
        m_destroying = true;
        m_window.reset();
        Form1 = nullptr;
        throw;
    }
}

TForm1::~TForm1()
{
    m_destroying = true;
    m_window.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::createWindow(HINSTANCE instance)
{
    // Sized for the system's resolution until the window knows its monitor's.
    const int dpi = korvani::win32::systemDpi();
    const korvani::Size client = korvani::scaled(korvani::kClientSize, dpi);
    const RECT outer =
        korvani::win32::outerRect({0, 0, client.width, client.height}, kStyle, true, kExStyle, dpi);
    m_window.reset(create(instance, korvani::win32::kMainWindowClass,
                          toUtf16Lossy(korvani::kApplicationTitle).c_str(), kStyle, kExStyle,
                          outer.right - outer.left, outer.bottom - outer.top));
}

korvani::win32::FontHandle TForm1::takeDpi(int dpi)
{
    // Everything is made before anything changes, so that a refusal leaves the window as it was.
    HWND window = m_window.get();
    const auto instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(window, GWLP_HINSTANCE));
    korvani::win32::FontHandle font = korvani::win32::createMessageFont(dpi);
    korvani::win32::IconHandle bigIcon = loadMainIcon(instance, SM_CXICON, SM_CYICON, dpi);
    korvani::win32::IconHandle smallIcon = loadMainIcon(instance, SM_CXSMICON, SM_CYSMICON, dpi);
    ::SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon.get()));
    ::SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon.get()));
    // The window shows the new icons now; the old ones go.
    m_bigIcon = std::move(bigIcon);
    m_smallIcon = std::move(smallIcon);
    m_dpi = dpi;
    // Larger text ("Make text bigger") enlarges the layout as a higher resolution does.
    LOGFONTW description{};
    ::GetObjectW(font.get(), sizeof(description), &description);
    m_layoutDpi = korvani::textScaledDpi(dpi, std::abs(description.lfHeight));
    return std::exchange(m_font, std::move(font));
}

HWND TForm1::createControl(const wchar_t *className, std::string_view caption, DWORD style, int id,
                           const Rect &rect, DWORD exStyle)
{
    HWND control = ::CreateWindowExW(
        exStyle, className, toUtf16Lossy(caption).c_str(), WS_CHILD | WS_VISIBLE | style, rect.left,
        rect.top, rect.width, rect.height, m_window.get(), menuId(id),
        reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(m_window.get(), GWLP_HINSTANCE)), nullptr);
    if (control == nullptr) {
        throwLastError("CreateWindowExW(control)");
    }
    return control;
}

void TForm1::buildControls()
{
    using namespace korvani::win32;
    // Created in tab order; the label and the status bar are no tab stops.
    Button1 = createControl(WC_BUTTONW, korvani::kButton1Caption, BS_PUSHBUTTON | WS_TABSTOP,
                            kButton1Id, korvani::kButton1Rect);

    // The label goes just before its edit: screen readers name an edit by the nearest label
    // before it among its siblings.
    LabeledEdit1.EditLabel =
        createControl(WC_STATICW, korvani::kEditLabelCaption, SS_LEFT | SS_NOPREFIX, kEditLabelId,
                      korvani::kEditLabelRect);
    LabeledEdit1.handle =
        createControl(WC_EDITW, {}, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP, kLabeledEdit1Id,
                      korvani::kLabeledEdit1Rect, WS_EX_CLIENTEDGE);
    ::SendMessageW(LabeledEdit1.handle, EM_SETLIMITTEXT, 0, 0);

    CheckBox1 = createControl(WC_BUTTONW, korvani::kCheckBox1Caption, BS_AUTOCHECKBOX | WS_TABSTOP,
                              kCheckBox1Id, korvani::kCheckBox1Rect);
    if (!::SetWindowSubclass(CheckBox1, checkBoxProcedure, 0, reinterpret_cast<DWORD_PTR>(this))) {
        throwLastError("SetWindowSubclass(CheckBox1)");
    }

    StatusBar1.create(m_window.get(), kStatusBar1Id);
}

void TForm1::buildMenu()
{
    using namespace korvani::win32;
    MenuHandle bar(::CreateMenu());
    if (!bar) {
        throwLastError("CreateMenu");
    }
    // The items stand in the bar in the reverse order of their numbers, as plain commands.
    MenuItem3 = {bar.get(), static_cast<UINT>(kMenuItem3Id)};
    MenuItem2 = {bar.get(), static_cast<UINT>(kMenuItem2Id)};
    MenuItem1 = {bar.get(), static_cast<UINT>(kMenuItem1Id)};
    for (const auto &[item, caption] : {std::pair{MenuItem3, korvani::kMenuItem3Caption},
                                        std::pair{MenuItem2, korvani::kMenuItem2Caption},
                                        std::pair{MenuItem1, korvani::kMenuItem1Caption}}) {
        if (!::AppendMenuW(bar.get(), MF_STRING, item.id, toUtf16Lossy(caption).c_str())) {
            throwLastError("AppendMenuW");
        }
    }
    if (!::SetMenu(m_window.get(), bar.get())) {
        throwLastError("SetMenu");
    }
    // From here on the window owns the menu.
    MainMenu1 = bar.release();
}

void TForm1::layOut()
{
    // Every control in the font and at the place for the window's resolution; the label, the
    // check box and the edit's height follow their texts in that font.
    HFONT font = m_font.get();
    const BOOL redraw = ::IsWindowVisible(m_window.get());
    for (HWND control : {Button1, LabeledEdit1.handle, LabeledEdit1.EditLabel, CheckBox1}) {
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    place(Button1, korvani::scaled(korvani::kButton1Rect, m_layoutDpi));

    Rect edit = korvani::scaled(korvani::kLabeledEdit1Rect, m_layoutDpi);
    const korvani::win32::TextMeasure measure(m_window.get(), font);
    edit.height = korvani::editHeight(measure.lineHeight(), m_layoutDpi);
    place(LabeledEdit1.handle, edit);
    // The label takes the size of its caption and stands above the edit.
    const SIZE labelSize = measure.extent(toUtf16Lossy(korvani::kEditLabelCaption));
    const korvani::Point labelCorner = korvani::editLabelTopLeft(edit, labelSize.cy, m_layoutDpi);
    place(LabeledEdit1.EditLabel, {labelCorner.x, labelCorner.y, labelSize.cx, labelSize.cy});

    // The box takes the size of its caption and check mark.
    Rect box = korvani::scaled(korvani::kCheckBox1Rect, m_layoutDpi);
    SIZE ideal{};
    if (::SendMessageW(CheckBox1, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) &&
        ideal.cx > 0 && ideal.cy > 0) {
        box.width = ideal.cx;
        box.height = ideal.cy;
    }
    place(CheckBox1, box);

    StatusBar1.setFont(font, m_layoutDpi);
}

void TForm1::fitClientArea()
{
    // The frame computed before the menu bar existed may be off by the bar's real height.
    const korvani::Size size = korvani::scaled(korvani::kClientSize, m_layoutDpi);
    RECT client{};
    RECT outer{};
    ::GetClientRect(m_window.get(), &client);
    ::GetWindowRect(m_window.get(), &outer);
    const int width = outer.right - outer.left + size.width - client.right;
    const int height = outer.bottom - outer.top + size.height - client.bottom;
    ::SetWindowPos(m_window.get(), nullptr, 0, 0, width, height,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    StatusBar1.dock();
}

void TForm1::show(int showCommand)
{
    // The whole desktop, across every monitor, and the window's size inside its frame as the
    // layout counts it.
    const Rect desktop{::GetSystemMetrics(SM_XVIRTUALSCREEN), ::GetSystemMetrics(SM_YVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CXVIRTUALSCREEN),
                       ::GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    // Centred by that size at the window's resolution. A move onto a monitor of another one lays
    // the window out anew at once; it is then centred once more by its new size.
    HWND window = m_window.get();
    for (int dpi = 0, tries = 0; dpi != m_layoutDpi && tries < 2; ++tries) {
        dpi = m_layoutDpi;
        const korvani::Point corner =
            korvani::centredTopLeft(desktop, korvani::scaled(korvani::kLayoutWindowSize, dpi));
        ::SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::ShowWindow(window, firstShowCommand(showCommand));
    if (::IsZoomed(window)) {
        // The system put the starter's maximise in place of the show asked for.
        ::ShowWindow(window, SW_RESTORE);
    }
    ::UpdateWindow(window);
}

LRESULT TForm1::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        korvani::win32::enableNonClientScaling(window);
        break;
    case WM_DPICHANGED:
        onDpiChanged(wParam, lParam);
        return 0;
    case WM_SETTINGCHANGE:
        // "Make text bigger" may tell only of the section it changed.
        if (wParam == SPI_SETNONCLIENTMETRICS || isWindowMetricsSection(lParam)) {
            onMessageFontChanged();
        }
        break;
    case WM_SYSCOLORCHANGE:
        // Only top-level windows hear of new system colours (a high-contrast theme, for one); the
        // common controls keep the colours they cached until they are told.
        ::EnumChildWindows(window, forwardColourChange, 0);
        break;
    case WM_ACTIVATE:
        onActivate(wParam);
        return 0;
    case WM_COMMAND:
        onCommand(wParam, lParam);
        return 0;
    case WM_GETMINMAXINFO:
        onGetMinMaxInfo(window, *reinterpret_cast<MINMAXINFO *>(lParam));
        return 0;
    case WM_SIZE:
        if (StatusBar1.handle() != nullptr) {
            StatusBar1.dock();
        }
        return 0;
    case WM_SYSCOMMAND:
        // The frame offers neither, but the commands can still be sent to the window.
        if ((wParam & 0xFFF0) == SC_MAXIMIZE || (wParam & 0xFFF0) == SC_SIZE) {
            return 0;
        }
        break;
    case WM_SETCURSOR:
        if (m_waitCursor) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        if (m_runQueue) {
            // A quit now would end the run's box, should one follow, before it can be read.
            m_closeAfterRun = true;
            return 0;
        }
        // No close query: closing ends the program as "Ende" does, the window going last.
        ::PostQuitMessage(0);
        return 0;
    case WM_DESTROY:
        if (!m_destroying) {
            ::PostQuitMessage(0);
        }
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::checkBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                           [[maybe_unused]] UINT_PTR id, DWORD_PTR self) noexcept
{
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(box, checkBoxProcedure, 0);
    }
    // Whatever reaches the box may change its state: the next read asks the box again. A run
    // keeps the state it started with.
    reinterpret_cast<TForm1 *>(self)->m_gate.boxTouched();
    return ::DefSubclassProc(box, message, wParam, lParam);
}

void TForm1::reportEscapedException(std::string_view message) noexcept
{
    korvani::win32::ErrorChoice choice = korvani::win32::ErrorChoice::GoOn;
    try {
        const korvani::RunGate::Busy busy(m_gate);
        choice = m_errorBox(m_window.get(), message);
    } catch (...) {
        choice = korvani::win32::ErrorChoice::GoOn;
    }
    if (choice == korvani::win32::ErrorChoice::EndProgram) {
        std::_Exit(korvani::kErrorBoxExitCode);
    }
}

void TForm1::onActivate(WPARAM wParam)
{
    HWND window = m_window.get();
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        m_lastFocus = focus != nullptr && ::IsChild(window, focus) ? focus : nullptr;
        return;
    }
    if (HIWORD(wParam) != 0) {
        return; // activated while minimised: nothing to focus yet
    }
    // Back to the control that had the focus, or else to the first one in tab order that can
    // take it: with the button disabled, the edit.
    HWND focus = m_lastFocus;
    if (focus == nullptr || !::IsWindow(focus) || !::IsWindowEnabled(focus) ||
        !::IsWindowVisible(focus)) {
        focus = ::GetNextDlgTabItem(window, nullptr, FALSE);
    }
    if (focus != nullptr) {
        ::SetFocus(focus);
    }
}

void TForm1::onCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    if (lParam != 0) {
        if (id == korvani::win32::kButton1Id && code == BN_CLICKED) {
            Button1Click(Button1);
        } else if (id == korvani::win32::kLabeledEdit1Id && code == EN_CHANGE) {
            onEditChange();
        }
        return;
    }
    if (code != 0) {
        return; // an accelerator: the window has none
    }
    if (id == IDOK) {
        onEnterKey();
    } else {
        onMenuCommand(id);
    }
}

void TForm1::onMenuCommand(int id)
{
    if (!m_gate.isFree()) {
        // Posted or sent while a run or a box is up: the user cannot pick it then.
        return;
    }
    if (id == korvani::win32::kMenuItem1Id) {
        MenuItem1Click(MainMenu1);
    } else if (id == korvani::win32::kMenuItem2Id) {
        MenuItem2Click(MainMenu1);
    } else if (id == korvani::win32::kMenuItem3Id) {
        MenuItem3Click(MainMenu1);
    }
}

void TForm1::onEnterKey()
{
    // The dialog manager sends IDOK for Enter when no button is the default, as the button is
    // unless Tab brought the focus to it: Enter on the focused button clicks it all the same.
    if (::GetFocus() == Button1) {
        Button1Click(Button1);
    }
}

void TForm1::onGetMinMaxInfo(HWND window, MINMAXINFO &limits)
{
    // Should the system or another program maximise the window all the same, it keeps its size
    // and place. The normal placement holds them also while the window is minimised; the
    // maximised position is taken relative to the primary monitor, as that placement is.
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    if (!::GetWindowPlacement(window, &placement)) {
        return;
    }
    const RECT &normal = placement.rcNormalPosition;
    limits.ptMaxSize = {normal.right - normal.left, normal.bottom - normal.top};
    limits.ptMaxPosition = {normal.left, normal.top};
}

void TForm1::answerSentMessages()
{
    // Looking at the queue shows the system that the thread is alive, and taking every message
    // from it that none waits there long, so that it never marks the window "Keine Rückmeldung"
    // during a long run.
    if (m_runQueue) {
        m_runQueue->answer();
    }
}

void TForm1::setWaitCursor(bool wait)
{
    if (wait == m_waitCursor) {
        return;
    }
    m_waitCursor = wait;
    if (wait) {
        m_cursorBeforeWait = korvani::win32::showWaitCursor();
    } else {
        korvani::win32::restoreCursor(m_cursorBeforeWait);
    }
}

void TForm1::onDpiChanged(WPARAM wParam, LPARAM lParam)
{
    // The window went to a monitor of another resolution, or that of its monitor changed.
    // The old font stays until every control has the new one.
    const korvani::win32::FontHandle oldFont = takeDpi(HIWORD(wParam));
    layOut();
    // The system's rectangle keeps the window under the mouse while it is dragged across; the
    // client area is then set to the layout's size, as the system may round otherwise.
    const auto &suggested = *reinterpret_cast<const RECT *>(lParam);
    ::SetWindowPos(m_window.get(), nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    fitClientArea();
    ::InvalidateRect(m_window.get(), nullptr, TRUE);
}

void TForm1::onMessageFontChanged()
{
    // The user chose larger or smaller text: the fonts and the layout are made anew at the same
    // resolution, the window keeping its top-left corner.
    const korvani::win32::FontHandle oldFont = takeDpi(m_dpi);
    layOut();
    // The menu bar takes the new menu font only once the frame is measured anew.
    ::SetWindowPos(m_window.get(), nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fitClientArea();
    ::InvalidateRect(m_window.get(), nullptr, TRUE);
}

void TForm1::onEditChange()
{
    if (!m_gate.editChanged()) {
        return;
    }
    readEditText();
    LabeledEdit1Change(LabeledEdit1.handle);
}

void TForm1::readEditText()
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(LabeledEdit1.handle)) + 1,
                      L'\0');
    text.resize(static_cast<std::size_t>(
        ::GetWindowTextW(LabeledEdit1.handle, text.data(), static_cast<int>(text.size()))));
    m_searchText = korvani::win32::toUtf8Lossy(text);
}

void TForm1::setButton1Enabled(bool enabled)
{
    if (!enabled && ::GetFocus() == Button1) {
        // A disabled button cannot keep the focus; it goes on to the next control.
        ::SetFocus(::GetNextDlgTabItem(m_window.get(), Button1, FALSE));
    }
    ::EnableWindow(Button1, enabled ? TRUE : FALSE);
}

void TForm1::Button1Click([[maybe_unused]] void *Sender)
{
    // A click sent to a disabled button still reaches the window under Wine; and one that
    // arrives during a run or a box, through their loops or from another program, would start
    // a second run inside the first.
    if (!m_gate.isFree() || !::IsWindowEnabled(Button1)) {
        return;
    }
    {
        m_runQueue.emplace();
        m_statusSetInRun = false;
        const korvani::RunGate::Run run(m_gate, [this] { return caseBoxTicked(); });
        korvani::runLineRemoval(*this);
        setWaitCursor(false);
        // What was posted during the run is posted again, behind what waits now.
        m_runQueue.reset();
    }
    if (m_gate.editChangeDue()) {
        readEditText();
        LabeledEdit1Change(LabeledEdit1.handle);
    }
    // The last text of the run, "Fertig." among others, shows once the loop paints.
    StatusBar1.showPending();
    if (std::exchange(m_doneShown, false)) {
        StatusBar1.sayText();
        StatusBar1.announce(korvani::kDoneText);
    }
    if (std::exchange(m_closeAfterRun, false)) {
        ::PostQuitMessage(0);
    }
}

void TForm1::FormCreate([[maybe_unused]] void *Sender)
{
    setButton1Enabled(false);
}

void TForm1::LabeledEdit1Change([[maybe_unused]] void *Sender)
{
    setButton1Enabled(true);
}

void TForm1::MenuItem1Click([[maybe_unused]] void *Sender)
{
    showMessage(korvani::copyrightNotice());
}

void TForm1::MenuItem2Click([[maybe_unused]] void *Sender)
{
    showMessage(korvani::kHelpText);
}

void TForm1::MenuItem3Click([[maybe_unused]] void *Sender)
{
    // The loop takes the quit only once the messages already waiting have been handled.
    ::PostQuitMessage(0);
}

std::string_view TForm1::readSearchText()
{
    return m_searchText;
}

bool TForm1::readCaseFlag()
{
    // A run reads the flag for every line. Asking the box costs a message each time, under
    // Wine about as much as the rest of a line; the box cannot change without a message reaching
    // it, so the answer holds until one does.
    return m_gate.caseFlag([this] { return caseBoxTicked(); });
}

bool TForm1::caseBoxTicked()
{
    return ::SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TForm1::chooseFile(std::string &path)
{
    path.clear();
    StatusBar1.showPending();
    setWaitCursor(false);
    if (!OpenDialog1.execute(m_window.get())) {
        return false;
    }
    path = OpenDialog1.fileName();
    return true;
}

void TForm1::setStatusText(std::string_view text)
{
    StatusBar1.setSimpleText(text);
    m_doneShown = text == korvani::kDoneText;
    m_statusSetInRun = m_runQueue.has_value();
}

void TForm1::repaintStatusBarNow()
{
    const bool pending = StatusBar1.hasPendingText();
    StatusBar1.repaintNow();
    if (pending && !StatusBar1.hasPendingText()) {
        answerSentMessages();
    }
}

void TForm1::repaintMainWindowNow()
{
    ::RedrawWindow(m_window.get(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    answerSentMessages();
}

void TForm1::showMessage(std::string_view text)
{
    // The box's own loop paints the windows behind it, the status bar's last text included. Where
    // the run stood when its message comes up is worth saying; a box without a run says nothing
    // of the bar.
    if (m_runQueue && std::exchange(m_statusSetInRun, false)) {
        StatusBar1.sayText();
    } else {
        StatusBar1.showPending();
    }
    setWaitCursor(false);
    const korvani::RunGate::Busy busy(m_gate);
    m_messageBox(m_window.get(), text);
}

void TForm1::disableButton()
{
    setButton1Enabled(false);
}

void TForm1::waitWhile(const std::function<void()> &work)
{
    // The countdown's last text, which the pacing may have held back, shows while the work goes.
    StatusBar1.showPending();
    ::UpdateWindow(StatusBar1.handle());
    setWaitCursor(true);
    if (m_runQueue) {
        m_runQueue->waitWhile(work);
    } else {
        korvani::win32::RunQueue().waitWhile(work);
    }
}

void TForm1::setMessageBox(korvani::win32::MessageBoxFunction messageBox)
{
    m_messageBox = std::move(messageBox);
}

void TForm1::setErrorBox(korvani::win32::ErrorBoxFunction errorBox)
{
    m_errorBox = std::move(errorBox);
}
