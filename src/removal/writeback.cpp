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
    const std::uint64_t from = m_requested;
    m_requested = end;
    if (m_thread.joinable()) {
        try {
            m_pending.push_back(end);
            lock.unlock();
            m_asked.notify_one();
            return;
        } catch (...) {
            // No room to queue it: it waits for the ones before it and goes from here.
        }
    }
    while (m_sent != from) {
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
    }
    m_file.startWriteBack(from, end - from);
    m_sent = end;
}

void WriteBack::run() noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_asked.wait(lock, [&] { return m_stop || !m_pending.empty(); });
        if (m_pending.empty()) {
            return; // stopped, with everything passed on
        }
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
