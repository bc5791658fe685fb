/*
 * Starts a program in a forked child and follows it from the parent until it ends. Everything that
 * allocates, the argument and environment arrays above all, is built before the fork; the child
 * then only redirects, limits itself, changes user and execs. The parent loops over three steps,
 * reading the error pipe, polling the child's state and checking the deadline, and turns the wait
 * status into a ChildResult. A failed exec shows up as exit code 127, not as an exception.
 */
#include "support/childprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace korvani::test {

namespace {

// The name compared includes its '=', so an override "PATH=/x" replaces the inherited "PATH=..."
// but leaves "PATHEXT=..." alone.
std::vector<std::string> mergedEnvironment(const std::vector<std::string> &overrides)
{
    std::vector<std::string> merged;
    auto overridden = [&](const std::string &entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const std::string &o : overrides) {
            if (o.compare(0, name.size(), name) == 0) {
                return true;
            }
        }
        return false;
    };
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) {
            merged.emplace_back(*entry);
        }
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The pointers lead into the strings themselves, so the vector passed in must outlive the result
// and stay unchanged. The null at the end is what execve stops at.
std::vector<char *> pointersTo(std::vector<std::string> &strings)
{
    std::vector<char *> pointers;
    for (std::string &s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Only async-signal-safe calls from here on: the child of a fork.
[[noreturn]] void execChild(char *const *argv, char *const *envp, int errorPipe, int nullInput,
                            const ChildLimits &limits)
{
    ::dup2(nullInput, STDIN_FILENO);
    ::dup2(errorPipe, STDERR_FILENO);
    // Soft and hard limit are set alike, so an unprivileged child cannot raise its limit again.
    if (limits.fileSize) {
        const rlimit limit{*limits.fileSize, *limits.fileSize};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.addressSpace) {
        const rlimit limit{*limits.addressSpace, *limits.addressSpace};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (limits.dataSize) {
        const rlimit limit{*limits.dataSize, *limits.dataSize};
        ::setrlimit(RLIMIT_DATA, &limit);
    }
    // The child starts as a user's program would: SIGXFSZ at its default action, which ends the
    // process, and not blocked, whatever the test runner inherited. What the program makes of the
    // signal is its own business.
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t fileSize;
    ::sigemptyset(&fileSize);
    ::sigaddset(&fileSize, SIGXFSZ);
    ::sigprocmask(SIG_UNBLOCK, &fileSize, nullptr);
    if (limits.user) {
        const ChildUser &user = *limits.user;
        // The order matters: once setuid has given up root, setgroups and setgid would be refused.
        if (::setgroups(user.groups.size(), user.groups.data()) != 0 || ::setgid(user.gid) != 0 ||
            ::setuid(user.uid) != 0) {
            ::_exit(126);
        }
    }
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

} // namespace

std::string ChildResult::describe() const
{
    std::string text;
    // Asked first, because a child killed at the deadline normally carries SIGKILL as its signal
    // too and would otherwise read as a plain "signal 9".
    if (timedOut) {
        text = "killed after the timeout";
    } else if (exited) {
        text = "exit code " + std::to_string(exitCode);
    } else {
        text = "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return text + ", standard error: \"" + standardError + "\"";
}

ChildLimits memoryCeiling()
{
    constexpr rlim_t kCeilingMiB = 4096;
    ChildLimits limits;
#if defined(KORVANI_SANITIZED)
    // An override replaces the whole variable, so the inherited options are carried over in front
    // of the added one.
    const char *inherited = std::getenv("ASAN_OPTIONS");
    limits.environment.push_back(std::string("ASAN_OPTIONS=") + (inherited ? inherited : "") +
                                 ":hard_rss_limit_mb=" + std::to_string(kCeilingMiB));
#else
    // 4096 << 20 is 4294967296 bytes, as the limit is counted in bytes.
    limits.addressSpace = kCeilingMiB << 20;
#endif
    return limits;
}

ChildResult runChild(const std::vector<std::string> &argv, const ChildLimits &limits)
{
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = mergedEnvironment(limits.environment);
    const std::vector<char *> argPointers = pointersTo(arguments);
    const std::vector<char *> envPointers = pointersTo(environment);

    int errorPipe[2];
    // Close-on-exec keeps the original ends out of the new program; the copy dup2 makes on
    // standard error does not inherit the flag and survives.
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    // Our end only, so that draining the pipe after the child has gone cannot wait forever.
    ::fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);
    const int nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t child = ::fork();
    if (child == 0) {
        execChild(argPointers.data(), envPointers.data(), errorPipe[1], nullInput, limits);
    }
    ::close(errorPipe[1]);
    ::close(nullInput);
    if (child < 0) {
        ::close(errorPipe[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
    bool errorOpen = true;
    int status = 0;
    // Reading goes on while the child runs, since a child that fills the pipe would block in its
    // write and never end.
    for (;;) {
        if (errorOpen) {
            pollfd wanted{errorPipe[0], POLLIN, 0};
            // Waits at most 20 ms. A hang-up also counts as ready, and the read then returns 0,
            // which marks the pipe as closed.
            if (::poll(&wanted, 1, 20) > 0) {
                char chunk[4096];
                const ssize_t got = ::read(errorPipe[0], chunk, sizeof chunk);
                if (got > 0) {
                    result.standardError.append(chunk, static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    errorOpen = false;
                }
            }
        } else {
            ::usleep(20000);
        }
        // WNOHANG gives 0 while the child runs; WUNTRACED also reports a stop, which must not be
        // taken for the end.
        pid_t ended = ::waitpid(child, &status, WNOHANG | WUNTRACED);
        if (ended == child && WIFSTOPPED(status)) {
            if (limits.whenStopped) {
                limits.whenStopped(child);
                ::kill(child, SIGCONT);
            }
            ended = 0; // stopped, not gone
        }
        if (ended == child && !errorOpen) {
            break;
        }
        if (ended == child) {
            // The child is gone; drain what it left in the pipe.
            char chunk[4096];
            ssize_t got;
            // Ends at end of file, or with EAGAIN when a process the child left behind still holds
            // the pipe open.
            while ((got = ::read(errorPipe[0], chunk, sizeof chunk)) > 0) {
                result.standardError.append(chunk, static_cast<std::size_t>(got));
            }
            break;
        }
        // Reached only when this round found the child not ended, so one that finished late but
        // was already reaped is not called timed out.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            result.timedOut = true;
            break;
        }
    }
    ::close(errorPipe[0]);
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

namespace {

// A copy of korvani-bench in a folder of its own that every user may enter, made once and
// removed when the test program ends.
class SharedBench
{
public:
    SharedBench()
    {
        // A writable array, because mkdtemp puts the final name in place of the X's. It makes the
        // folder for its owner only, hence the chmod.
        char folder[] = "/tmp/korvani-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr || ::chmod(folder, 0755) != 0) {
            throw std::runtime_error(std::string("no folder for korvani-bench: ") +
                                     std::strerror(errno));
        }
        m_folder = folder;
        m_path = m_folder + "/korvani-bench";
        std::filesystem::copy_file(KORVANI_BENCH_PATH, m_path);
        std::filesystem::permissions(m_path, std::filesystem::perms(0755));
    }
    ~SharedBench()
    {
        // With an error code remove_all reports failure without throwing, which a destructor must
        // not do.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // A second owner would remove the folder while the first still used it.
    SharedBench(const SharedBench &) = delete;
    SharedBench &operator=(const SharedBench &) = delete;

    const std::string &path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

} // namespace

ChildResult runBench(const std::string &text, const std::string &path, const ChildLimits &limits)
{
    if (limits.user) {
        // Made on the first run as another user, and shared by later ones.
        static const SharedBench shared;
        return runChild({shared.path(), text, path}, limits);
    }
    return runChild({KORVANI_BENCH_PATH, text, path}, limits);
}

} // namespace korvani::test
