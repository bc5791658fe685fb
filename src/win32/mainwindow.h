#pragma once

// The main window TForm1 and its one instance Form1, on the Win32 API: the search-text edit
// with its label, the case box, the button that starts a run, the status bar, the menu bar with
// "Ende", "Info" and "Copyright", and the open-file dialog. The window supplies the run's window
// operations from these controls; a click on the button hands the window to the run. Its window
// procedure (windowbase.h) dispatches every message to a named handler, and no exception ever
// leaves it: one that escapes a handler is reported in the error box, in which the user goes on
// or ends the program. One run or box at a time: while one is up, its loop still dispatches what
// other programs post or send, and a click or command that arrives that way starts nothing. During
// a run the window takes every message from its queue, at each paced paint of the walk and all
// through the load, the search ahead, the save and the release, which run aside (busywait.h), so
// that the system never takes it for hung: it answers what is sent and repaints, drops the user's
// input and keeps what is posted for the run's end; the busy cursor stands over it meanwhile. A
// close asked for during a run, by the user or by another program, ends the program once the run
// is over, after any box of the run has been read and closed.

#include "common/rungate.h"
#include "common/windowlayout.h"
#include "removal/windowoperations.h"
#include "win32/busywait.h"
#include "win32/controlids.h"
#include "win32/formlayout.h"
#include "win32/handles.h"
#include "win32/messagebox.h"
#include "win32/opendialog.h"
#include "win32/statusbar.h"
#include "win32/windowbase.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvani::win32 {

/// A single-line edit with the label that stands above it.
struct LabeledEdit
{
    /// The edit.
    HWND handle = nullptr;
    /// The label: on the edit's left edge, its bottom edge 3 pixels above the edit.
    HWND EditLabel = nullptr;
};

/// A command of the menu bar, known by its identifier.
struct MenuItem
{
    HMENU menu = nullptr;
    UINT id = 0;
};

/// Shows a message modally over the owner window (the program's message box; tests record).
using MessageBoxFunction = std::function<void(HWND owner, std::string_view message)>;
/// Reports a failure that escaped a handler and asks whether to go on (the error box).
using ErrorBoxFunction = std::function<ErrorChoice(HWND owner, std::string_view message)>;

class TForm1 final : public WindowBase, public WindowOperations
{
public:
    /// The window's style: a caption with the system menu and the minimise button; neither
    /// resizable nor maximisable.
    static constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    static constexpr DWORD kExStyle = 0;

    /// Builds the window hidden, with every control in its initial state and the big and small
    /// icons of the executable's MAINICON at the system's sizes, all laid out for the resolution
    /// of the monitor it is on, fires FormCreate, and makes it Form1 until it is destroyed.
    /// Throws std::system_error when the system refuses a part.
    explicit TForm1(HINSTANCE instance = ::GetModuleHandleW(nullptr));
    ~TForm1() override;
    TForm1(const TForm1 &) = delete;
    TForm1 &operator=(const TForm1 &) = delete;

    /// The main window.
    HWND handle() const noexcept { return m_window.get(); }
    /// Centres the window on the whole desktop (all monitors) and shows it as \p showCommand
    /// (the nCmdShow the program was started with) asks: minimised when it asks for that, and
    /// otherwise normally; never maximised.
    void show(int showCommand = SW_SHOWNORMAL);
    /// The resolution the window is shown at: its monitor's.
    int dpi() const noexcept { return m_layout.dpi(); }
    /// The resolution the layout is scaled to: dpi(), or more where the system's message font is
    /// larger than its usual size at that resolution.
    int layoutDpi() const noexcept { return m_layout.layoutDpi(); }

    /// "Datei auswählen": starts a run; disabled at start and after a run that saved.
    HWND Button1 = nullptr;
    /// "Gross-/ Kleinschreibung beachten": ticked, the search respects case.
    HWND CheckBox1 = nullptr;
    /// The search text, with its label above it.
    LabeledEdit LabeledEdit1;
    /// The menu bar: "Ende", "Info" and "Copyright" as commands of their own.
    HMENU MainMenu1 = nullptr;
    /// "Copyright", the rightmost command.
    MenuItem MenuItem1;
    /// "Info", the middle command.
    MenuItem MenuItem2;
    /// "Ende", the leftmost command.
    MenuItem MenuItem3;
    /// Asks for the file of a run; keeps its path and folder between runs.
    OpenDialog OpenDialog1;
    /// Shows the countdown and "Fertig.".
    StatusBar StatusBar1;

    /// Runs a line removal on this window; ignores the click while the button is disabled and
    /// while a run or a box is up. The run works with the search text and case flag as they
    /// were at the click; a change of the edit meanwhile counts once the run is over.
    void Button1Click(void *Sender);
    /// Disables Button1; called once, before the window is first shown.
    void FormCreate(void *Sender);
    /// Enables Button1; called on every change of the search text, whoever makes it (the
    /// user's editing, WM_SETTEXT from another program), and for a change during a run once
    /// the run is over.
    void LabeledEdit1Change(void *Sender);
    /// Shows the maker's notice.
    void MenuItem1Click(void *Sender);
    /// Shows the help text.
    void MenuItem2Click(void *Sender);
    /// Ends the event loop, with exit code 0, once the messages already waiting have been
    /// handled; asks nothing.
    void MenuItem3Click(void *Sender);

    // The run's window operations, from the controls; WindowOperations gives their contracts.
    std::string_view readSearchText() override;
    bool readCaseFlag() override;
    bool chooseFile(std::string &path) override;
    void setStatusText(std::string_view text) override;
    void repaintStatusBarNow() override;
    void repaintMainWindowNow() override;
    void showMessage(std::string_view text) override;
    void disableButton() override;
    void waitWhile(const std::function<void()> &work) override;

    /// Replaces the message box (tests record the messages instead).
    void setMessageBox(MessageBoxFunction messageBox);
    /// Replaces the error box (tests answer it themselves).
    void setErrorBox(ErrorBoxFunction errorBox);

private:
    LRESULT handleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void reportEscapedException(std::string_view message) noexcept override;
    static LRESULT CALLBACK checkBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam,
                                              UINT_PTR id, DWORD_PTR self) noexcept;

    void onActivate(WPARAM wParam);
    void onCommand(WPARAM wParam, LPARAM lParam);
    void onMenuCommand(int id);
    void onEnterKey();
    void onEditChange();
    void answerSentMessages();
    void setWaitCursor(bool wait);
    void readEditText();
    bool caseBoxTicked();

    void createWindow(HINSTANCE instance);
    FormControls controls() noexcept;
    void buildControls();
    void buildMenu();
    HWND createControl(const wchar_t *className, std::string_view caption, DWORD style, int id,
                       const Rect &rect, DWORD exStyle = 0);
    void setButton1Enabled(bool enabled);

    // The fonts and icons, released after the window, which uses them until it is destroyed.
    FormLayout m_layout;
    WindowHandle m_window;

    MessageBoxFunction m_messageBox;
    ErrorBoxFunction m_errorBox;
    // The search text as UTF-8, kept up to date with the edit so that reading it costs nothing.
    std::string m_searchText;
    // Whether a click or command may start something, and the case flag a run holds; whatever
    // reaches the check box tells it that the box may have changed.
    RunGate m_gate;
    // The thread's queue while a run is going; empty between runs.
    std::optional<RunQueue> m_runQueue;
    // A close was asked for during the run: the program ends once the run is over.
    bool m_closeAfterRun = false;
    // The busy cursor is up, over the cursor it replaced.
    bool m_waitCursor = false;
    HCURSOR m_cursorBeforeWait = nullptr;
    // The run's last status text is "Fertig.": at its end screen readers are told so.
    bool m_doneShown = false;
    // The run has set a status text since it began or since its last message.
    bool m_statusSetInRun = false;
    // The control that had the focus when the window was last deactivated.
    HWND m_lastFocus = nullptr;
    bool m_destroying = false;
};

/// The one main window of the program; null while none exists.
extern TForm1 *Form1;

} // namespace korvani::win32

// The window class and its one instance under the names the rest of the program knows them by.
using TForm1 = korvani::win32::TForm1;
using korvani::win32::Form1;
