#pragma once

// Start-up and the event loop of the native window: the common controls, the main window Form1
// with the title "Korvani" and its icons, and a loop that hands Tab and Shift+Tab to the
// dialog manager and stops only once every message that was waiting at the quit is handled.

#include <windows.h>

namespace korvani::win32 {

/// Runs the event loop until a quit is posted and the messages already waiting behind it have
/// been dispatched; keyboard messages for \p window and its controls pass IsDialogMessageW
/// first. Returns the quit's exit code.
int runMessageLoop(HWND window);

/// Initialises the common controls, builds Form1, shows it as \p showCommand (the program's
/// nCmdShow) asks, minimised or normally, and runs the event loop; destroys the window and
/// returns the exit code: 0 after "Ende" or a close of the window, 1 when the window could not
/// be built (reported in the error box).
int runApplication(HINSTANCE instance, int showCommand);

} // namespace korvani::win32
