#pragma once

// Other processes that hold a file the way other programs do: locked with flock, lockf or a
// shared fcntl record lock, or under a lease that they give back once the system tells them
// that someone opens the file.

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvani::test {

/// How a LockHolder locks its file.
enum class LockKind {
    Flock,           ///< flock(LOCK_EX)
    SharedFlock,     ///< flock(LOCK_SH), as readers such as `flock -s` take
    Lockf,           ///< lockf(F_TLOCK) over the whole file: a POSIX write lock
    SharedRecordLock ///< fcntl(F_SETLK) with a read lock over the whole file, as readers take
};

namespace detail {

// A child process that does \p hold and reports one byte through a pipe; it ends when the
// parent closes the other pipe. Only async-signal-safe calls run in the child.
class HoldingChild
{
public:
    template <class Hold> HoldingChild(const std::string &path, Hold hold)
    {
        int report[2];
        int release[2];
        if (::pipe2(report, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_child = ::fork();
        if (m_child == 0) {
            ::close(report[0]);
            ::close(release[1]);
            hold(report[1], release[0]);
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        m_report = report[0];
        m_release = release[1];
        if (m_child < 0 || nextReport() != '1') {
            finish();
            throw std::runtime_error("the child could not take hold of " + path);
        }
    }
    ~HoldingChild() { finish(); }
    HoldingChild(const HoldingChild &) = delete;
    HoldingChild &operator=(const HoldingChild &) = delete;

    /// The child's next report byte, or 0 if none came within a few seconds.
    char nextReport() const
    {
        pollfd wanted{m_report, POLLIN, 0};
        char byte = 0;
        if (::poll(&wanted, 1, 5000) != 1 || ::read(m_report, &byte, 1) != 1) {
            return 0;
        }
        return byte;
    }

private:
    void finish() noexcept
    {
        ::close(m_release);
        ::close(m_report);
        int status = 0;
        if (m_child > 0) {
            ::waitpid(m_child, &status, 0);
        }
    }

    pid_t m_child = -1;
    int m_report = -1;
    int m_release = -1;
};

inline void report(int fd, char byte)
{
    (void)!::write(fd, &byte, 1);
}

inline void awaitRelease(int fd)
{
    char ignored;
    (void)!::read(fd, &ignored, 1);
}

} // namespace detail

/// Another process that holds \p path locked as \p kind says until it is destroyed.
class LockHolder
{
public:
    explicit LockHolder(const std::string &path, LockKind kind = LockKind::Flock)
        : m_child(path, [&](int report, int release) {
              const int fd = ::open(path.c_str(), kind == LockKind::Lockf ? O_RDWR : O_RDONLY);
              bool locked = false;
              if (fd >= 0) {
                  struct ::flock range
                  {
                  };
                  range.l_type = F_RDLCK;
                  range.l_whence = SEEK_SET;
                  switch (kind) {
                  case LockKind::Flock:
                      locked = ::flock(fd, LOCK_EX) == 0;
                      break;
                  case LockKind::SharedFlock:
                      locked = ::flock(fd, LOCK_SH) == 0;
                      break;
                  case LockKind::Lockf:
                      locked = ::lockf(fd, F_TLOCK, 0) == 0;
                      break;
                  case LockKind::SharedRecordLock:
                      locked = ::fcntl(fd, F_SETLK, &range) == 0;
                      break;
                  }
              }
              detail::report(report, locked ? '1' : '0');
              detail::awaitRelease(release);
          })
    {
    }

private:
    detail::HoldingChild m_child;
};

/// Another process that holds a lease on \p path (F_RDLCK: broken by an open for writing;
/// F_WRLCK: by any open) and gives it back as soon as the system tells it that the lease is
/// being broken, as the NFS server, Samba and other lease holders do. It waits at most a few
/// seconds for that; then it ends, and the lease with it.
class LeaseHolder
{
public:
    LeaseHolder(const std::string &path, int lease)
        : m_child(path, [&](int report, int release) {
              sigset_t io;
              ::sigemptyset(&io);
              ::sigaddset(&io, SIGIO);
              ::sigprocmask(SIG_BLOCK, &io, nullptr);
              const int signals = ::signalfd(-1, &io, SFD_CLOEXEC);
              // A write lease needs the file opened by no one else, this process included.
              const int fd = ::open(path.c_str(), O_RDONLY);
              const bool held = signals >= 0 && fd >= 0 && ::fcntl(fd, F_SETLEASE, lease) == 0;
              detail::report(report, held ? '1' : '0');
              if (!held) {
                  return;
              }
              pollfd wanted[2] = {{signals, POLLIN, 0}, {release, POLLIN, 0}};
              if (::poll(wanted, 2, 10000) > 0 && (wanted[0].revents & POLLIN) != 0) {
                  detail::report(report, 'b');
                  ::fcntl(fd, F_SETLEASE, F_UNLCK);
              }
              detail::awaitRelease(release);
          })
    {
    }

    /// True once the system has told the holder to give its lease back, and it has.
    bool wasBroken()
    {
        m_broken = m_broken || m_child.nextReport() == 'b';
        return m_broken;
    }

private:
    detail::HoldingChild m_child;
    bool m_broken = false;
};

} // namespace korvani::test
