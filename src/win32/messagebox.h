#pragma once

// The program's message box and the error box for a failure that escaped a handler. The message
// box is built here rather than taken from MessageBoxW, whose text wraps at a width of the
// system's choosing: this one wraps each line at half the width of its owner's screen, and every
// lone CR, as the system's messages use it, starts a new line.

#include <windows.h>

#include <string>
#include <string_view>

namespace korvani::win32 {

/// The identifier of the message box's text and of its button ("&OK" is IDOK).
inline constexpr int kMessageTextId = 0xFFFF;
inline constexpr int kMessageIconId = 0x0014;

/// The text the box shows for the UTF-8 \p message: CR LF and every lone CR start a new line;
/// the static control breaks lines at CR LF.
std::wstring messageBoxText(std::string_view message);

/// Shows \p message (UTF-8) in the message box, captioned "Korvani", with the information icon
/// and one default button "&OK", modal to \p owner and centred on its screen, and returns when
/// the user has closed it by the button, Enter, Escape or the close box. The box is laid out
/// for the resolution of the owner's monitor, and anew when it is dragged onto a monitor of
/// another resolution.
void showMessageBox(HWND owner, std::string_view message);

/// What the user chose in the error box.
enum class ErrorChoice {
    GoOn,       ///< the program goes on
    EndProgram, ///< the program ends at once, with exit code 1
};

/// Shows \p message (UTF-8), the text of a failure that escaped a handler, in a task dialog
/// captioned "Korvani" with the buttons "&Weiter" and "Programm &beenden", modal to \p owner;
/// returns the user's choice. Escape and the close box go on.
ErrorChoice showErrorBox(HWND owner, std::string_view message) noexcept;

} // namespace korvani::win32
