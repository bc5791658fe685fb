#include "pageguard.h"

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
};

Watch g_watches[kWatches];
struct sigaction g_previous
{
};
std::uintptr_t g_pageSize = 0;
bool g_installed = false;

static_assert(std::atomic<std::uintptr_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// Async-signal-safe throughout: atomics, mmap and sigaction only.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const int savedErrno = errno;
    // si_code > 0: the system raised it for an access; <= 0: someone sent it.
    if (info != nullptr && info->si_code > 0) {
        const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        for (Watch &watch : g_watches) {
            const std::uintptr_t begin = watch.begin.load();
            const std::uintptr_t end = watch.end.load();
            if (begin <= kBusy || address < begin || address >= end) {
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
    // Not one of ours: whatever handled the signal before does, the system's default at last.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        errno = savedErrno;
        return;
    }
    if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
        errno = savedErrno;
        return;
    }
    if (g_previous.sa_handler == SIG_IGN && (info == nullptr || info->si_code <= 0)) {
        errno = savedErrno;
        return;
    }
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0) {
        // Blocked while this handler runs, it arrives on return, under the default action.
        ::raise(SIGBUS);
    }
    // A fault: the access runs again on return and faults under the default action.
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
            g_watches[k].lost.store(false);
            g_watches[k].end.store(end);
            g_watches[k].begin.store(first);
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
    g_watches[watch].begin.store(kBusy);
    g_watches[watch].end.store(0);
    g_watches[watch].lost.store(false);
    g_watches[watch].begin.store(0);
}

bool pagesLost(int watch) noexcept
{
    return watch >= 0 && watch < kWatches && g_watches[watch].lost.load();
}

} // namespace korvani::detail
