/*
 * Forks a child that takes the lock and keeps it for as long as the object lives. One pipe carries
 * the child's answer back, so the constructor returns only once the lock is held. The other keeps
 * the child waiting until the destructor closes it.
 */
#pragma once

// Another process that holds a file exclusively locked, as a program that has it open would.

#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvani::test {

class LockHolder
{
public:
    explicit LockHolder(const std::string &path)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            throw std::runtime_error("pipe failed");
        }
        m_child = ::fork();
        // Each side closes the pipe ends it does not use, or a read could wait forever instead of
        // ending.
        if (m_child == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char ignored;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char ok = '0';
        const bool answered = ::read(ready[0], &ok, 1) == 1;
        ::close(ready[0]);
        if (!answered || ok != '1') {
            throw std::runtime_error("the child could not lock " + path);
        }
    }
    // Closing the write end ends the child's read, so it exits; once it has been waited for, its
    // lock is gone.
    ~LockHolder()
    {
        ::close(m_release);
        int status = 0;
        ::waitpid(m_child, &status, 0);
    }
    LockHolder(const LockHolder &) = delete;
    LockHolder &operator=(const LockHolder &) = delete;

private:
    pid_t m_child = -1;
    int m_release = -1;
};

} // namespace korvani::test
