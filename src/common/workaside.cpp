/*
 * Couples a worker thread to the caller's wait loop through a flag and an exception pointer.
 */
#include "common/workaside.h"

#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

namespace korvani {

void runAside(const std::function<void()> &work, const std::function<void()> &wake,
              const std::function<void()> &waitOnce)
{
    std::atomic<bool> ended{false};
    std::exception_ptr failure;
    std::thread worker;
    try {
        worker = std::thread([&]() noexcept {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Set before wake(), or the last waitOnce could return, see false and block with no
            // wake to come.
            ended.store(true, std::memory_order_release);
            wake();
        });
    } catch (const std::system_error &) {
        work(); // no thread to be had: the window waits as it always did
        return;
    }
    try {
        while (!ended.load(std::memory_order_acquire)) {
            waitOnce();
        }
    } catch (...) {
        // The worker still uses this frame's locals, and destroying a joinable thread would
        // terminate the process.
        worker.join();
        throw;
    }
    worker.join();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace korvani
