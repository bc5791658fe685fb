#pragma once

// Drives an unchanged korvani.exe from another process, the way a user would: it starts the
// program, finds its windows by process and caption, types into the edit through posted WM_CHAR
// (which the edit treats as the user's typing, unlike WM_SETTEXT), clicks, fills and confirms the
// system's open-file dialog, reads the status bar and the message boxes, and ends the program.
// Wine's menus cannot be read from another process, so menu commands are sent by their ids.

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvani::e2e {

/// How long any one wait of the driver lasts before it gives up.
inline constexpr std::chrono::milliseconds kPatience{20000};

/// \p text, UTF-8, as UTF-16.
std::wstring widen(std::string_view text);
/// \p text, UTF-16, as UTF-8.
std::string narrow(std::wstring_view text);

/// Polls \p condition every few milliseconds until it holds or \p patience has passed; returns
/// whether it held.
bool waitUntil(const std::function<bool()> &condition,
               std::chrono::milliseconds patience = kPatience);

/// Sends \p message to \p window of another process and waits up to \p patience for its answer
/// (SendMessageTimeout, so that a program that hangs cannot hang the driver); nothing when it
/// does not answer in time. Parameters that point into memory reach the other process only for
/// the messages the system copies across (WM_SETTEXT, WM_GETTEXT).
std::optional<LRESULT> ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                           std::chrono::milliseconds patience = std::chrono::milliseconds(5000));

/// The text of \p window, also when it belongs to another process (WM_GETTEXT, not
/// GetWindowText, which gives only captions across processes). Empty when it does not answer.
std::wstring windowText(HWND window);

/// The visible top-level windows of process \p processId whose caption is \p caption.
std::vector<HWND> topLevelWindows(DWORD processId, std::wstring_view caption);

/// The lines of \p text, cut at CR LF, a lone CR or a lone LF; a box may show a lone CR as a line
/// break of its own or turn it into CR LF first, and both read the same here.
std::vector<std::wstring> linesOf(std::wstring_view text);

/// A running korvani.exe with its main window.
class Program
{
public:
    /// Starts \p exe in folder \p folder and waits for its visible main window (class TForm1,
    /// caption "Korvani"). Throws std::runtime_error when the program does not start or shows
    /// no window in time.
    Program(const std::wstring &exe, const std::wstring &folder);
    /// Ends the program if it still runs, so that a failed check leaves nothing behind.
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    /// The main window.
    HWND mainWindow() const { return m_mainWindow; }
    /// The main window's child with identifier \p id, or nullptr.
    HWND control(int id) const;
    /// The process identifier.
    DWORD processId() const { return m_process.dwProcessId; }

    /// Types \p text at the end of the search edit's text, one posted WM_CHAR per UTF-16 unit,
    /// and waits until the edit holds its old text followed by \p text; returns whether it did
    /// in time.
    bool type(std::wstring_view text);
    /// Posts a click to the control \p id (BM_CLICK), which the program handles in its own time.
    void click(int id);
    /// Posts the menu command \p id to the main window.
    void command(int id);
    /// The status bar's text, read into a buffer in the program's memory; waits up to
    /// \p patience for the program to answer, since it answers only between runs.
    std::optional<std::wstring> statusText(std::chrono::milliseconds patience = kPatience);

    /// Waits for a visible top-level window of this program with caption \p caption other than
    /// the main window; nullptr when none comes in time.
    HWND waitForWindow(std::wstring_view caption, std::chrono::milliseconds patience = kPatience);
    /// Whether such a window is open now.
    bool hasWindow(std::wstring_view caption) const;

    /// Waits for the program to end; its exit code, or nothing when it still runs after
    /// \p patience.
    std::optional<DWORD> waitForExit(std::chrono::milliseconds patience = kPatience);

private:
    PROCESS_INFORMATION m_process{};
    HWND m_mainWindow = nullptr;
};

/// The message of the box \p box: the text of its static control that holds text.
std::wstring messageBoxText(HWND box);
/// Clicks the box's button and waits until the box is gone; returns whether it went.
bool closeMessageBox(HWND box);

/// Puts \p name into the open-file dialog's name box (control 0x47C, a ComboBoxEx, through the
/// edit CBEM_GETEDITCONTROL gives) and confirms the dialog. Returns false when the box is not
/// found or does not take the name.
bool confirmFileDialog(HWND dialog, std::wstring_view name);
/// Cancels the open-file dialog.
void cancelFileDialog(HWND dialog);

} // namespace korvani::e2e
