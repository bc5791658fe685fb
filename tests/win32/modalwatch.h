#pragma once

// Acts on the modal windows the test's own thread opens (message boxes, the error box, the file
// dialog) as a user in front of the screen would, while the test's thread sits in the box's loop.
//
// Everything happens on the test's own thread: a thread timer, which every modal loop dispatches,
// looks for the box and acts on it. A watcher on a thread of its own would have to read the box
// from outside, and any call that sends a message to the test's thread (GetWindowText on one of
// its windows, for one) blocks for good once that thread stops pumping, as it does when the box
// has closed and the test goes on.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace korvani::test {

class ModalWatch
{
public:
    /// How long a box may take from showing up to being enabled with the focus inside it.
    static constexpr std::chrono::milliseconds kPatience{10000};

    /// Watches the calling thread's visible owned top-level windows captioned \p caption and
    /// calls \p act once for each new one, on the calling thread, from within whatever loop that
    /// thread is pumping, once the window is enabled and holds the focus. A window that never
    /// gets there within kPatience fails the test and is acted on all the same, so that the test
    /// ends.
    ModalWatch(std::wstring caption, std::function<void(HWND)> act)
        : m_caption(std::move(caption)), m_act(std::move(act))
    {
        m_timer = ::SetTimer(nullptr, 0, kTick, &ModalWatch::onTimer);
        if (m_timer == 0) {
            ADD_FAILURE() << "SetTimer failed with error " << ::GetLastError();
            return;
        }
        watches()[m_timer] = this;
    }
    ~ModalWatch()
    {
        if (m_timer != 0) {
            ::KillTimer(nullptr, m_timer);
            watches().erase(m_timer);
        }
    }
    ModalWatch(const ModalWatch &) = delete;
    ModalWatch &operator=(const ModalWatch &) = delete;

    /// How many windows it has acted on.
    int seen() const { return m_seen; }

private:
    static constexpr UINT kTick = 10;
    using Clock = std::chrono::steady_clock;

    // The watches of this thread by their timers; a tick of a timer already killed finds none.
    static std::map<UINT_PTR, ModalWatch *> &watches()
    {
        thread_local std::map<UINT_PTR, ModalWatch *> map;
        return map;
    }

    static void CALLBACK onTimer(HWND, UINT, UINT_PTR timer, DWORD)
    {
        const auto found = watches().find(timer);
        if (found != watches().end()) {
            found->second->tick();
        }
    }

    // The caption as the system holds it; InternalGetWindowText sends no message.
    static std::wstring captionOf(HWND window)
    {
        wchar_t caption[256] = {};
        ::InternalGetWindowText(window, caption, 256);
        return caption;
    }

    // Ready for a user: enabled, with the keyboard focus on the box or a control in it.
    static bool ready(HWND box)
    {
        HWND focus = ::GetFocus();
        return ::IsWindowEnabled(box) && focus != nullptr &&
               (focus == box || ::IsChild(box, focus));
    }

    void tick()
    {
        // An act that pumps messages itself must not be entered again.
        if (m_acting) {
            return;
        }
        if (m_pending == nullptr || !::IsWindow(m_pending)) {
            m_pending = findNew();
            m_since = Clock::now();
        }
        if (m_pending == nullptr) {
            return;
        }
        if (!ready(m_pending)) {
            if (Clock::now() - m_since < kPatience) {
                return;
            }
            ADD_FAILURE() << "the box was not enabled with the focus in it within "
                          << kPatience.count() << " ms";
        }
        HWND box = m_pending;
        m_pending = nullptr;
        m_handled.insert(box);
        m_acting = true;
        m_act(box);
        m_acting = false;
        ++m_seen;
    }

    HWND findNew()
    {
        struct Search
        {
            ModalWatch *self;
            HWND found;
        } search{this, nullptr};
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM parameter) -> BOOL {
                auto &s = *reinterpret_cast<Search *>(parameter);
                if (::IsWindowVisible(window) && ::GetWindow(window, GW_OWNER) != nullptr &&
                    s.self->m_handled.count(window) == 0 &&
                    captionOf(window) == s.self->m_caption) {
                    s.found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::wstring m_caption;
    std::function<void(HWND)> m_act;
    UINT_PTR m_timer = 0;
    std::set<HWND> m_handled;
    HWND m_pending = nullptr;
    Clock::time_point m_since;
    bool m_acting = false;
    int m_seen = 0;
};

} // namespace korvani::test
