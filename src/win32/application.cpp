#include "win32/application.h"

#include "common/texts.h"
#include "win32/mainwindow.h"
#include "win32/messagebox.h"

#include <commctrl.h>
#include <objbase.h>

#include <exception>

namespace korvani::win32 {

int runMessageLoop(HWND window)
{
    bool quit = false;
    int exitCode = 0;
    MSG message{};
    for (;;) {
        // Every message that is waiting is dispatched, those behind a quit too.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                exitCode = static_cast<int>(message.wParam);
                // Skips dispatch but keeps draining; should a second quit turn up, its code
                // replaces the first.
                continue;
            }
            if (!::IsDialogMessageW(window, &message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        // Tested before WaitMessage, which could otherwise block for good on an emptied queue.
        if (quit) {
            return exitCode;
        }
        ::WaitMessage();
    }
}

int runApplication(HINSTANCE instance, int showCommand)
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_BAR_CLASSES | ICC_STANDARD_CLASSES;
    ::InitCommonControlsEx(&controls);
    // The open-file dialog's shell extensions and the status bar's live region annotation both
    // ask for a single-threaded apartment on the window's thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const struct ComScope
    {
        bool initialised;
        ~ComScope()
        {
            if (initialised) {
                ::CoUninitialize();
            }
        }
    } comScope{SUCCEEDED(com)};
    try {
        TForm1 window(instance);
        window.show(showCommand);
        return runMessageLoop(window.handle());
    } catch (const std::exception &failure) {
        showErrorBox(nullptr, failure.what());
    } catch (...) {
        showErrorBox(nullptr, kUnknownFailure);
    }
    return kErrorBoxExitCode;
}

} // namespace korvani::win32
