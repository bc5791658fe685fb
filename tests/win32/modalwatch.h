#pragma once

// Acts on the modal windows the test's own thread opens (message boxes, the error box, the file
// dialog) from a thread of its own, as a user in front of the screen would, while the test's
// thread sits in the box's loop.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace korvani::test {

class ModalWatch
{
public:
    /// Watches the calling thread's visible top-level windows captioned \p caption and calls
    /// \p act once for each new one, on the watching thread.
    ModalWatch(std::wstring caption, std::function<void(HWND)> act)
        : m_caption(std::move(caption)), m_act(std::move(act)), m_thread(::GetCurrentThreadId())
    {
        m_watcher = std::thread([this] { watch(); });
    }
    ~ModalWatch()
    {
        m_stop = true;
        m_watcher.join();
    }
    ModalWatch(const ModalWatch &) = delete;
    ModalWatch &operator=(const ModalWatch &) = delete;

    /// How many windows it has acted on.
    int seen() const { return m_seen; }

private:
    void watch()
    {
        while (!m_stop) {
            HWND found = nullptr;
            struct Search
            {
                ModalWatch *self;
                HWND *found;
            } search{this, &found};
            ::EnumThreadWindows(
                m_thread,
                [](HWND window, LPARAM parameter) -> BOOL {
                    auto &s = *reinterpret_cast<Search *>(parameter);
                    wchar_t caption[256] = {};
                    // Read without a message, which the test's thread may never answer.
                    ::InternalGetWindowText(window, caption, 256);
                    if (::IsWindowVisible(window) && s.self->m_caption == caption &&
                        ::GetWindow(window, GW_OWNER) != nullptr &&
                        s.self->m_handled.count(window) == 0) {
                        *s.found = window;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            if (found != nullptr) {
                m_handled.insert(found);
                // Let the box finish its start, its focus included.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                m_act(found);
                ++m_seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::wstring m_caption;
    std::function<void(HWND)> m_act;
    DWORD m_thread;
    std::set<HWND> m_handled;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_seen{0};
    std::thread m_watcher;
};

} // namespace korvani::test
