#include "removal/pageguard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace korvani::detail {

namespace {

// A handful of mappings live at once at most (one per loaded list); the handler must find its
// watch without taking a lock or allocating, so the watches are a fixed table.
constexpr int kWatches = 64;
// A watch being set up or taken down: no mapping starts at address 1.
constexpr std::uintptr_t kBusy = 1;

struct Watch
{
    std::atomic<std::uintptr_t> begin{0}; // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> lost{false};
    // Odd while begin and end are being changed, so that the handler can read them as one pair.
    std::atomic<unsigned> version{0};
};

Watch g_watches[kWatches];
struct sigaction g_previous
{
};
std::uintptr_t g_pageSize = 0;
bool g_installed = false;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The codes with which the system raises SIGBUS for an access that cannot complete: the access
// runs again when the handler returns. Anything else was sent, or tells of a memory failure
// that no access of ours is waiting on (BUS_MCEERR_AO).
bool isFailedAccess(const siginfo_t *info) noexcept
{
    if (info == nullptr) {
        return false;
    }
    switch (info->si_code) {
    case BUS_ADRALN:
    case BUS_ADRERR:
    case BUS_OBJERR:
#if defined(BUS_MCEERR_AR)
    case BUS_MCEERR_AR:
#endif
        return true;
    default:
        return false;
    }
}

// The range of \p watch as one pair, or false when it is free or changing all the while.
bool rangeOf(const Watch &watch, std::uintptr_t &begin, std::uintptr_t &end) noexcept
{
    // The handler may have interrupted the very thread that changes the watch, so it must not
    // wait for the change to end: a few tries, then the watch counts as not there.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const unsigned before = watch.version.load();
        if (before % 2 != 0) {
            continue;
        }
        begin = watch.begin.load();
        end = watch.end.load();
        if (watch.version.load() == before) {
            return begin > kBusy;
        }
    }
    return false;
}

// Async-signal-safe throughout: atomics, mmap, sigaction and raise only.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    if (isFailedAccess(info)) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Watch &watch : g_watches) {
            std::uintptr_t begin = 0;
            std::uintptr_t end = 0;
            if (!rangeOf(watch, begin, end) || address < begin || address >= end) {
                continue;
            }
            // Zeros from the faulting page to the end: once one page is gone the content is
            // lost anyway, and one mapping spares a fault and a mapping per page behind it.
            const std::uintptr_t page = address & ~(g_pageSize - 1);
            void *zeros = ::mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
            if (zeros != MAP_FAILED) {
                watch.lost.store(true);
                errno = savedErrno;
                return;
            }
            break; // the access would only fault again: let it end the process
        }
    }
    // Not one of ours: whatever handled the signal before does, and this handler stays for the
    // next fault in a watch.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        errno = savedErrno;
        return;
    }
    if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler != SIG_DFL &&
        g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        errno = savedErrno;
        return;
    }
    // An ignored SIGBUS stays ignored, but for a failed access, which the system never lets a
    // program ignore.
    if ((g_previous.sa_flags & SA_SIGINFO) == 0 && g_previous.sa_handler == SIG_IGN &&
        !isFailedAccess(info)) {
        errno = savedErrno;
        return;
    }
    // The default action, whatever the code: the signal raised again is blocked while this
    // handler runs and arrives as it returns, before a failed access could run again.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(SIGBUS);
    errno = savedErrno;
}

bool installHandler() noexcept
{
    static std::once_flag once;
    std::call_once(once, [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        g_pageSize = page > 0 ? static_cast<std::uintptr_t>(page) : 4096;
        struct sigaction action
        {
        };
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        g_installed = ::sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return g_installed;
}

} // namespace

int watchPages(const void *begin, std::size_t size) noexcept
{
    if (begin == nullptr || size == 0 || !installHandler()) {
        return -1;
    }
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = first + ((size + g_pageSize - 1) & ~(g_pageSize - 1));
    for (int k = 0; k < kWatches; ++k) {
        std::uintptr_t expected = 0;
        if (g_watches[k].begin.compare_exchange_strong(expected, kBusy)) {
            g_watches[k].version.fetch_add(1);
            g_watches[k].lost.store(false);
            g_watches[k].end.store(end);
            g_watches[k].begin.store(first);
            g_watches[k].version.fetch_add(1);
            return k;
        }
    }
    return -1;
}

void unwatchPages(int watch) noexcept
{
    if (watch < 0 || watch >= kWatches) {
        return;
    }
    g_watches[watch].version.fetch_add(1);
    g_watches[watch].begin.store(kBusy);
    g_watches[watch].end.store(0);
    g_watches[watch].lost.store(false);
    g_watches[watch].version.fetch_add(1);
    g_watches[watch].begin.store(0);
}

bool pagesLost(int watch) noexcept
{
    return watch >= 0 && watch < kWatches && g_watches[watch].lost.load();
}

} // namespace korvani::detail
