#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvani::detail {

/// How many threads bulk work on one large buffer may use: the machine's cores, at most 16.
inline unsigned workerCount() noexcept
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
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

/// Runs fill(item, slot) for every item in [0, items) on up to \p workers threads, started once
/// for the whole run, while the calling thread runs drain(item, slot) for each item in order,
/// as soon as it is filled. Item i uses slot i % slots, so fills run up to \p slots items ahead
/// of the drain and a slot is refilled only once it has been drained. Returns once every item
/// is drained; when a fill or a drain throws, stops the rest, waits for the threads and rethrows
/// that exception. Without a thread to start, fills each item itself just before draining it.
template <class Fill, class Drain>
void runPipelined(std::size_t items, std::size_t slots, std::size_t workers, Fill fill, Drain drain)
{
    std::mutex mutex;
    std::condition_variable filledOne; // the drain waits on it
    std::condition_variable freedOne;  // the fills wait on it
    std::vector<char> filled(items, 0);
    std::size_t nextToFill = 0;
    std::size_t drained = 0;
    bool stopped = false;
    std::exception_ptr failure;

    auto fail = [&](std::exception_ptr error) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) {
            failure = error;
        }
        stopped = true;
        filledOne.notify_all();
        freedOne.notify_all();
    };
    auto work = [&]() noexcept {
        for (;;) {
            std::size_t item = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                freedOne.wait(lock, [&] {
                    return stopped || nextToFill == items || nextToFill < drained + slots;
                });
                if (stopped || nextToFill == items) {
                    return;
                }
                item = nextToFill++;
            }
            try {
                fill(item, item % slots);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex);
            filled[item] = 1;
            filledOne.notify_one();
        }
    };

    // Joins the threads on every way out, after telling them to stop if the drain has not got
    // to the end.
    struct Threads
    {
        std::vector<std::thread> running;
        std::mutex &mutex;
        std::condition_variable &freedOne;
        bool &stopped;

        ~Threads()
        {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                stopped = true;
            }
            freedOne.notify_all();
            for (std::thread &thread : running) {
                thread.join();
            }
        }
    } threads{{}, mutex, freedOne, stopped};
    try {
        threads.running.reserve(workers);
        for (std::size_t k = 0; k < workers && k < items; ++k) {
            threads.running.emplace_back(work);
        }
    } catch (...) {
        // Fewer threads than hoped for: those there are do the fills, or the drain does.
    }
    const bool fillsHere = threads.running.empty();

    for (std::size_t item = 0; item < items; ++item) {
        if (fillsHere) {
            fill(item, item % slots);
        } else {
            std::unique_lock<std::mutex> lock(mutex);
            filledOne.wait(lock, [&] { return filled[item] != 0 || stopped; });
            if (filled[item] == 0) {
                std::rethrow_exception(failure);
            }
        }
        try {
            drain(item, item % slots);
        } catch (...) {
            fail(std::current_exception());
            throw;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            drained = item + 1;
        }
        freedOne.notify_all();
    }
}

} // namespace korvani::detail
