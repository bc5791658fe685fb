#include "win32/busywait.h"

#include "common/workaside.h"

namespace korvani::win32 {

namespace {

BOOL CALLBACK paintNow(HWND window, [[maybe_unused]] LPARAM unused)
{
    ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    return TRUE;
}

class EventHandle
{
public:
    EventHandle() : m_handle(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EventHandle()
    {
        if (m_handle != nullptr) {
            ::CloseHandle(m_handle);
        }
    }
    EventHandle(const EventHandle &) = delete;
    EventHandle &operator=(const EventHandle &) = delete;
    HANDLE get() const noexcept { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

void answerSystem()
{
    // Looking at the queue for sent messages handles them, and shows the system that the thread
    // is alive.
    MSG message{};
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if ((HIWORD(::GetQueueStatus(QS_PAINT)) & QS_PAINT) != 0) {
        ::EnumThreadWindows(::GetCurrentThreadId(), paintNow, 0);
    }
}

void waitAnswering(const std::function<void()> &work)
{
    const EventHandle ended;
    if (ended.get() == nullptr) {
        work();
        return;
    }
    HANDLE handle = ended.get();
    runAside(
        work, [handle] { ::SetEvent(handle); },
        [handle] {
            // Wakes for the end of the work, and for what is sent or needs painting since the
            // thread last looked; input and posted messages do not wake it.
            ::MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_SENDMESSAGE | QS_PAINT, 0);
            answerSystem();
        });
}

HCURSOR showWaitCursor()
{
    return ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
}

void restoreCursor(HCURSOR previous)
{
    ::SetCursor(previous);
    POINT point{};
    if (!::GetCursorPos(&point)) {
        return;
    }
    HWND under = ::WindowFromPoint(point);
    if (under == nullptr || ::GetWindowThreadProcessId(under, nullptr) != ::GetCurrentThreadId()) {
        return;
    }
    // What the system would send at the next move of the mouse, asked for now.
    const LRESULT hit = ::SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y));
    ::SendMessageW(under, WM_SETCURSOR, reinterpret_cast<WPARAM>(under),
                   MAKELPARAM(static_cast<WORD>(hit), WM_MOUSEMOVE));
}

} // namespace korvani::win32
