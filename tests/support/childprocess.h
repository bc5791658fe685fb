#pragma once

// korvani-bench run as a child process, the way a fault test drives the whole program: fork and
// exec with resource limits set in the child, standard error captured, and a deadline after which
// the child is killed, so that a run that would hang fails the test instead of stalling it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace korvani::test {

/// Another user for the child to be, as a user's own program is: its user and group ids and its
/// supplementary groups.
struct ChildUser
{
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

/// What the child is given besides its arguments.
struct ChildLimits
{
    /// RLIMIT_FSIZE: the largest file the child may write. SIGXFSZ stays at its default action,
    /// as for any program a user starts: writing past the limit kills the child unless the
    /// program itself ignores the signal.
    std::optional<rlim_t> fileSize;
    /// RLIMIT_AS: the child's whole address space.
    std::optional<rlim_t> addressSpace;
    /// RLIMIT_DATA: the child's heap and other private writable memory, which a read-only
    /// mapping of a file does not count against.
    std::optional<rlim_t> dataSize;
    /// NAME=VALUE entries that replace or extend the inherited environment.
    std::vector<std::string> environment;
    /// Called with the child's id whenever the child stops itself (SIGSTOP); the child is
    /// continued once it returns. Without it a stopped child waits for the timeout.
    std::function<void(pid_t)> whenStopped;
    /// The user the child runs as, set before the exec (only root may); the test's own when
    /// empty. A child that cannot become that user ends with exit code 126 before it starts.
    std::optional<ChildUser> user;
    /// After this long the child is killed and the result says so.
    std::chrono::seconds timeout{60};
};

/// How the child ended and what it wrote to standard error.
struct ChildResult
{
    bool timedOut = false;
    bool exited = false; ///< ended by exit (exitCode holds the code), not by a signal
    int exitCode = -1;
    int signal = 0; ///< the signal that ended the child, 0 if none
    std::string standardError;

    /// A one-line account for failure messages.
    std::string describe() const;
};

/// Limits that keep a run gone wrong (reading an endless device into memory, say) from taking
/// the machine's memory with it: it fails its test instead. 4 GiB of address space, or of
/// resident memory under AddressSanitizer, which cannot start under an address-space limit.
ChildLimits memoryCeiling();

/// Runs \p argv (argv[0] is the executable's path) with \p limits and waits for it to end.
/// Throws std::runtime_error when the child cannot be started.
ChildResult runChild(const std::vector<std::string> &argv, const ChildLimits &limits = {});

/// Runs korvani-bench with search text \p text and the dialog confirming \p path. A child run
/// as another user runs a copy of it that every user may start, as the build tree may lie in a
/// folder only its owner can enter.
ChildResult runBench(const std::string &text, const std::string &path,
                     const ChildLimits &limits = {});

/// Exit codes of korvani-bench, one per outcome of a run.
inline constexpr int kExitCompleted = 0;
inline constexpr int kExitNotFound = 1;
inline constexpr int kExitNotSaved = 2;

/// Standard error of a run that ended in the not-found message for \p path.
inline std::string notFoundLine(const std::string &path)
{
    return "Konnte die Datei (" + path + ") nicht finden.\n";
}

/// Standard error of a run that ended in the not-saved message for \p path.
inline std::string notSavedLine(const std::string &path)
{
    return "Konnte die Datei (" + path + ") nicht speichern.\n";
}

} // namespace korvani::test
