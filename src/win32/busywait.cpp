#include "win32/busywait.h"

#include "common/workaside.h"

#include <utility>

namespace korvani::win32 {

namespace {

// The system's timer for carets and scrolling, which user32 does not name.
constexpr UINT kSystemTimer = 0x0118;
// From WM_TOUCH to WM_POINTERROUTEDRELEASED: touch and pointer input.
constexpr UINT kFirstTouchOrPointer = 0x0240;
constexpr UINT kLastTouchOrPointer = 0x0253;
// WM_GESTURE.
constexpr UINT kGesture = 0x0119;
// What one look takes at most, so that a flood from another program cannot hold up the run; the
// rest waits for the next look, a display frame or kLookInterval later.
constexpr int kMostPerLook = 512;

const QueueCalls kRealQueueCalls{::PeekMessageW};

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

// Alt+F4, or a double click on the window menu's icon: what DefWindowProc turns into Close.
bool closesAtOnce(const MSG &message)
{
    constexpr LPARAM kAltDown = LPARAM{1} << 29;
    return (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 &&
            (message.lParam & kAltDown) != 0) ||
           (message.message == WM_NCLBUTTONDBLCLK && message.wParam == HTSYSMENU);
}

void requestClose(HWND window)
{
    HWND root = ::GetAncestor(window, GA_ROOT);
    if (root != nullptr) {
        ::SendMessageW(root, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

} // namespace

QueueCalls &queueCalls() noexcept
{
    static QueueCalls calls = kRealQueueCalls;
    return calls;
}

const QueueCalls &realQueueCalls() noexcept
{
    return kRealQueueCalls;
}

bool isInputMessage(UINT message) noexcept
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           (message >= WM_NCMOUSEHOVER && message <= WM_MOUSELEAVE) ||
           (message >= WM_IME_STARTCOMPOSITION && message <= WM_IME_KEYLAST) ||
           (message >= kFirstTouchOrPointer && message <= kLastTouchOrPointer) ||
           message == kGesture || message == WM_INPUT || message == WM_HOTKEY;
}

void RunQueue::answer()
{
    // Every look, even one that finds nothing, shows the system that the thread is alive; what
    // was sent is answered inside it.
    MSG message{};
    for (int taken = 0;
         taken < kMostPerLook && queueCalls().peekMessage(&message, nullptr, 0, 0, PM_REMOVE);
         ++taken) {
        take(message);
    }
}

void RunQueue::take(const MSG &message)
{
    if (message.message == WM_QUIT) {
        m_quit = static_cast<int>(message.wParam);
    } else if (message.message == WM_PAINT) {
        ::DispatchMessageW(&message);
    } else if (message.message == WM_TIMER || message.message == kSystemTimer) {
        // A timer comes again as long as it runs.
    } else if (isInputMessage(message.message)) {
        if (closesAtOnce(message)) {
            requestClose(message.hwnd);
        } else if (message.message == WM_NCLBUTTONDOWN) {
            m_closePressed = message.wParam == HTCLOSE;
        } else if (message.message == WM_NCLBUTTONUP || message.message == WM_LBUTTONUP) {
            if (std::exchange(m_closePressed, false) && message.message == WM_NCLBUTTONUP &&
                message.wParam == HTCLOSE) {
                requestClose(message.hwnd);
            }
        }
    } else {
        m_kept.push_back(message);
    }
}

void RunQueue::waitWhile(const std::function<void()> &work)
{
    const EventHandle ended;
    if (ended.get() == nullptr) {
        work();
        return;
    }
    HANDLE handle = ended.get();
    runAside(
        work, [handle] { ::SetEvent(handle); },
        [this, handle] {
            // Wakes for the end of the work, for anything that arrives, input and posted
            // messages included, and when the interval is over with nothing arrived.
            ::MsgWaitForMultipleObjectsEx(1, &handle, kLookInterval, QS_ALLINPUT,
                                          MWMO_INPUTAVAILABLE);
            answer();
        });
}

void RunQueue::release()
{
    // What was posted up to now goes before what is kept, as it would have. Input that waits now
    // came after the run's last look, once its last box was closed: it is the user's next step
    // and stays for the program's loop, with everything behind it.
    MSG message{};
    for (int taken = 0;
         taken < kMostPerLook && queueCalls().peekMessage(&message, nullptr, 0, 0, PM_NOREMOVE) &&
         !isInputMessage(message.message) &&
         queueCalls().peekMessage(&message, nullptr, 0, 0, PM_REMOVE);
         ++taken) {
        take(message);
    }
    const DWORD thread = ::GetCurrentThreadId();
    for (const MSG &kept : m_kept) {
        if (kept.hwnd == nullptr) {
            ::PostThreadMessageW(thread, kept.message, kept.wParam, kept.lParam);
        } else if (::IsWindow(kept.hwnd)) {
            ::PostMessageW(kept.hwnd, kept.message, kept.wParam, kept.lParam);
        }
    }
    m_kept.clear();
    m_closePressed = false;
    if (m_quit) {
        ::PostQuitMessage(*std::exchange(m_quit, std::nullopt));
    }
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
