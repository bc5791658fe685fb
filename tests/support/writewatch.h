#pragma once

// Tells whether a file was opened for writing, or written, by anyone and under any of its names,
// from the system's own notifications: a test sees it even where no byte changed.

#include <climits>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace korvani::test {

class WriteWatch
{
public:
    /// Starts watching the file that \p path names now.
    explicit WriteWatch(const std::string &path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0 || ::inotify_add_watch(m_fd, path.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0) {
            if (m_fd >= 0) {
                ::close(m_fd);
            }
            throw std::runtime_error("cannot watch " + path);
        }
    }
    ~WriteWatch() { ::close(m_fd); }
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;

    /// True when the file was written, or a descriptor open for writing on it was closed, since
    /// the watch began. The notification is queued before the closing call returns.
    bool sawAWrite()
    {
        alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
        m_seen = m_seen || ::read(m_fd, events, sizeof events) > 0;
        return m_seen;
    }

private:
    int m_fd;
    bool m_seen = false;
};

} // namespace korvani::test
