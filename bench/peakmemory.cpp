// korvani-peakmemory: runs a command and reports its wall time and peak memory.
//
//   korvani-peakmemory REPORT COMMAND [ARGUMENT...]
//
// Appends one line "SECONDS PEAK_RSS_KIB PEAK_RSS_ANON_KIB EXIT" to the file REPORT. The peak
// resident set is the system's own (it counts mapped file pages too); the peak of anonymous
// memory alone has no such counter, so it is sampled from /proc every millisecond: memory held
// for a shorter time may be missed, which no allocation of the programs measured here is.
// Exits with the command's exit code.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// RssAnon of process \p pid in KiB, or -1 when it cannot be read (the process has just ended).
long rssAnonKib(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE *status = std::fopen(path, "re");
    if (status == nullptr) {
        return -1;
    }
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            kib = std::strtol(line + 8, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return kib;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fputs("usage: korvani-peakmemory REPORT COMMAND [ARGUMENT...]\n", stderr);
        return 64;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 70;
    }
    if (child == 0) {
        ::execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        ::_exit(127);
    }
    long peakAnon = 0;
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t ended = ::wait4(child, &status, WNOHANG, &usage);
        if (ended == child) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            std::perror("wait4");
            return 70;
        }
        const long anon = rssAnonKib(child);
        if (anon > peakAnon) {
            peakAnon = anon;
        }
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::FILE *report = std::fopen(argv[1], "ae");
    if (report == nullptr) {
        std::perror(argv[1]);
        return 70;
    }
    std::fprintf(report, "%.3f %ld %ld %d\n", seconds, usage.ru_maxrss, peakAnon, code);
    std::fclose(report);
    return code;
}
