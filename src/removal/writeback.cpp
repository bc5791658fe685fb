/*
 * Queues end offsets under a mutex for one thread, which turns them into adjoining ranges and
 * starts their write-back with the mutex released. Without that thread, the caller starts it
 * directly. Destruction drains the queue before joining.
 */
#include "removal/writeback.h"

namespace korvani::detail {

WriteBack::WriteBack(const fileio::File &file) noexcept : m_file(file)
{
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        // Passed on from the caller's thread then.
    }
}

WriteBack::~WriteBack()
{
    if (!m_thread.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_asked.notify_one();
    m_thread.join();
}

void WriteBack::request(std::uint64_t end) noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (end <= m_requested) {
        return;
    }
    if (!m_thread.joinable()) {
        m_file.startWriteBack(m_requested, end - m_requested);
        m_requested = m_sent = end;
        return;
    }
    try {
        m_pending.push_back(end);
    } catch (...) {
        return; // no room to queue it: the next request takes its bytes along
    }
    m_requested = end;
    lock.unlock();
    m_asked.notify_one();
}

void WriteBack::run() noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_asked.wait(lock, [&] { return m_stop || !m_pending.empty(); });
        // Tests the queue rather than m_stop, so that ends queued before the stop are still
        // handled.
        if (m_pending.empty()) {
            return; // stopped, with everything passed on
        }
        // Each range begins where the last one ended: requests for 100 and then 250 give offset 0,
        // length 100 and offset 100, length 150.
        const std::uint64_t from = m_sent;
        const std::uint64_t to = m_pending.front();
        m_pending.pop_front();
        lock.unlock();
        m_file.startWriteBack(from, to - from);
        lock.lock();
        m_sent = to;
    }
}

} // namespace korvani::detail
