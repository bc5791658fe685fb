#include "win32/mainwindow.h"

#include "common/texts.h"
#include "common/windowlayout.h"
#include "removal/removalrun.h"
#include "win32/busywait.h"
#include "win32/dpi.h"
#include "win32/formlayout.h"
#include "win32/textmeasure.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <commctrl.h>

#include <cstdlib>
#include <exception>
#include <utility>

namespace korvani::win32 {

TForm1 *Form1 = nullptr;

namespace {

HMENU menuId(int id)
{
    return reinterpret_cast<HMENU>(static_cast<INT_PTR>(id));
}

} // namespace

TForm1::TForm1(HINSTANCE instance)
{
    // The run and the rest of the program find the window here while it is still being built.
    Form1 = this;
    try {
        m_messageBox = showMessageBox;
        m_errorBox = showErrorBox;
        createWindow(instance);
        m_layout.takeDpi(m_window.get(), dpiOf(m_window.get()));
        buildControls();
        buildMenu();
        m_layout.layOut(controls());
        m_layout.fitClientArea(controls());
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
    const SIZE size = FormLayout::initialWindowSize(kStyle, kExStyle);
    m_window.reset(create(instance, kMainWindowClass, toUtf16Lossy(kApplicationTitle).c_str(),
                          kStyle, kExStyle, size.cx, size.cy));
}

FormControls TForm1::controls() noexcept
{
    return {m_window.get(),         Button1,   LabeledEdit1.handle,
            LabeledEdit1.EditLabel, CheckBox1, &StatusBar1};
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
    // Created in tab order; the label and the status bar are no tab stops.
    Button1 = createControl(WC_BUTTONW, kButton1Caption, BS_PUSHBUTTON | WS_TABSTOP, kButton1Id,
                            kButton1Rect);

    // The label goes just before its edit: screen readers name an edit by the nearest label
    // before it among its siblings.
    LabeledEdit1.EditLabel = createControl(WC_STATICW, kEditLabelCaption, SS_LEFT | SS_NOPREFIX,
                                           kEditLabelId, kEditLabelRect);
    LabeledEdit1.handle = createControl(WC_EDITW, {}, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
                                        kLabeledEdit1Id, kLabeledEdit1Rect, WS_EX_CLIENTEDGE);
    ::SendMessageW(LabeledEdit1.handle, EM_SETLIMITTEXT, 0, 0);

    CheckBox1 = createControl(WC_BUTTONW, kCheckBox1Caption, BS_AUTOCHECKBOX | WS_TABSTOP,
                              kCheckBox1Id, kCheckBox1Rect);
    if (!::SetWindowSubclass(CheckBox1, checkBoxProcedure, 0, reinterpret_cast<DWORD_PTR>(this))) {
        throwLastError("SetWindowSubclass(CheckBox1)");
    }

    StatusBar1.create(m_window.get(), kStatusBar1Id);
}

void TForm1::buildMenu()
{
    MenuHandle bar(::CreateMenu());
    if (!bar) {
        throwLastError("CreateMenu");
    }
    // The items stand in the bar in the reverse order of their numbers, as plain commands.
    MenuItem3 = {bar.get(), static_cast<UINT>(kMenuItem3Id)};
    MenuItem2 = {bar.get(), static_cast<UINT>(kMenuItem2Id)};
    MenuItem1 = {bar.get(), static_cast<UINT>(kMenuItem1Id)};
    for (const auto &[item, caption] :
         {std::pair{MenuItem3, kMenuItem3Caption}, std::pair{MenuItem2, kMenuItem2Caption},
          std::pair{MenuItem1, kMenuItem1Caption}}) {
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

void TForm1::show(int showCommand)
{
    m_layout.show(m_window.get(), showCommand);
}

LRESULT TForm1::handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        enableNonClientScaling(window);
        break;
    case WM_DPICHANGED:
        m_layout.dpiChanged(controls(), wParam, lParam);
        return 0;
    case WM_SETTINGCHANGE:
        if (FormLayout::isTextSizeChange(wParam, lParam)) {
            m_layout.messageFontChanged(controls());
        }
        break;
    case WM_SYSCOLORCHANGE:
        FormLayout::passOnColourChange(window);
        break;
    case WM_ACTIVATE:
        onActivate(wParam);
        return 0;
    case WM_COMMAND:
        onCommand(wParam, lParam);
        return 0;
    case WM_GETMINMAXINFO:
        FormLayout::keepSizeWhenMaximised(window, *reinterpret_cast<MINMAXINFO *>(lParam));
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
    ErrorChoice choice = ErrorChoice::GoOn;
    try {
        const RunGate::Busy busy(m_gate);
        choice = m_errorBox(m_window.get(), message);
    } catch (...) {
        choice = ErrorChoice::GoOn;
    }
    if (choice == ErrorChoice::EndProgram) {
        std::_Exit(kErrorBoxExitCode);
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
        if (id == kButton1Id && code == BN_CLICKED) {
            Button1Click(Button1);
        } else if (id == kLabeledEdit1Id && code == EN_CHANGE) {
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
    if (id == kMenuItem1Id) {
        MenuItem1Click(MainMenu1);
    } else if (id == kMenuItem2Id) {
        MenuItem2Click(MainMenu1);
    } else if (id == kMenuItem3Id) {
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
        m_cursorBeforeWait = showWaitCursor();
    } else {
        restoreCursor(m_cursorBeforeWait);
    }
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
    m_searchText = toUtf8Lossy(windowText(LabeledEdit1.handle));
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
        const RunGate::Run run(m_gate, [this] { return caseBoxTicked(); });
        runLineRemoval(*this);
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
        StatusBar1.announce(kDoneText);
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
    showMessage(copyrightNotice());
}

void TForm1::MenuItem2Click([[maybe_unused]] void *Sender)
{
    showMessage(kHelpText);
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
    m_doneShown = text == kDoneText;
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
    const RunGate::Busy busy(m_gate);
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
        RunQueue().waitWhile(work);
    }
}

void TForm1::setMessageBox(MessageBoxFunction messageBox)
{
    m_messageBox = std::move(messageBox);
}

void TForm1::setErrorBox(ErrorBoxFunction errorBox)
{
    m_errorBox = std::move(errorBox);
}

} // namespace korvani::win32
