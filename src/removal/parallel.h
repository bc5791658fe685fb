#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace korvani::detail {

/// How many threads bulk work on one large buffer may use: the machine's cores, at most 8.
inline unsigned workerCount() noexcept
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

/// Calls work(slice) for every slice in [0, slices), each on its own thread with the calling
/// thread taking slice 0, and returns once all have finished. Rethrows the first exception a
/// slice threw. Runs the slices one after the other on the caller when no thread can be started.
template <class Work> void runSlices(std::size_t slices, Work work)
{
    std::vector<std::exception_ptr> failures(slices);
    auto guarded = [&](std::size_t slice) noexcept {
        try {
            work(slice);
        } catch (...) {
            failures[slice] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::size_t started = 1;
    try {
        threads.reserve(slices > 0 ? slices - 1 : 0);
        for (; started < slices; ++started) {
            threads.emplace_back(guarded, started);
        }
    } catch (...) {
        // Fewer threads than hoped for: the caller does the rest itself below.
    }
    if (slices > 0) {
        guarded(0);
    }
    for (std::size_t slice = started; slice < slices; ++slice) {
        guarded(slice);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr &failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace korvani::detail
