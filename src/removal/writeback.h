#pragma once

// Sending written bytes on to the disk without waiting for it. Asking the system to start the
// write-back of a range returns at once as a rule, but blocks for tens of milliseconds when the
// device's queue is full; asked from the threads that copy or write the output, that stalls the
// whole save behind it.

#include "removal/fileio.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace korvani::detail {

/// A thread of its own that starts the write-back of an output as far as it has been written.
class WriteBack
{
public:
    /// Starts the thread for \p file, which must outlive this object. Without a thread to be
    /// had, each request is passed on to the file on the spot instead.
    explicit WriteBack(const fileio::File &file) noexcept;

    /// Ends the thread once every request has been passed on to the file, so that an error the
    /// file keeps from any of them is there for its close.
    ~WriteBack();
    WriteBack(const WriteBack &) = delete;
    WriteBack &operator=(const WriteBack &) = delete;

    /// Asks for the bytes before offset \p end, all written already, to be sent to the disk:
    /// those from the end of the request before, each request passed on in one call of its own.
    /// Returns at once. A request that does not reach beyond the one before is done already;
    /// one that cannot be queued for want of memory is taken along by the next.
    void request(std::uint64_t end) noexcept;

    /// The blocks an output is written in between two requests, in the save and in the output
    /// written ahead alike.
    static constexpr std::size_t kBlocksPerRequest = 8;

    /// Called by a writer just before it writes block \p block of an output whose blocks begin
    /// at \p offsets: every kBlocksPerRequest blocks, requests the blocks written before the
    /// last kBlocksPerRequest, which have had time to leave the writer's way.
    void beforeBlock(std::size_t block, const std::vector<std::uint64_t> &offsets) noexcept
    {
        if ((block + 1) % kBlocksPerRequest == 0) {
            request(offsets[block + 1 - kBlocksPerRequest]);
        }
    }

private:
    void run() noexcept;

    const fileio::File &m_file;
    std::mutex m_mutex;
    std::condition_variable m_asked;
    std::deque<std::uint64_t> m_pending; // the ends of the requests not passed on yet
    std::uint64_t m_requested = 0;       // the bytes asked for so far
    std::uint64_t m_sent = 0;            // the bytes whose write-back has been started
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace korvani::detail
