#pragma once

// Decides when a forced repaint of the countdown is worth its cost. A forced repaint of a status
// bar costs tens of microseconds while a run may ask for one per line, millions of times a
// second; no screen shows more than one picture per display frame, so one paint per frame is
// enough. Reading the clock on every request would itself cost more than the rest of a line, so
// the clock is read only every so many requests, as many as take a fraction of a millisecond.

#include <algorithm>
#include <chrono>
#include <functional>

namespace korvani {

class PaintPacer
{
public:
    using Clock = std::chrono::steady_clock;

    /// The least time between two forced paints: one frame of a 60 Hz display.
    static constexpr Clock::duration kFrame = std::chrono::milliseconds(16);
    /// Requests that come closer than this together let the clock be read less often.
    static constexpr Clock::duration kQuickRequests = std::chrono::milliseconds(1);
    /// The most requests between two readings of the clock.
    static constexpr int kMaxStride = 256;

    /// Reads the time from \p now (tests give a clock of their own).
    explicit PaintPacer(std::function<Clock::time_point()> now = Clock::now) : m_now(std::move(now))
    {
    }

    /// True when a forced paint is due now: the first request, and after that a request at
    /// least one frame after the last paint this pacer allowed, give true. While requests come
    /// quickly the clock is read only every so many of them, so a due paint may be allowed up
    /// to about a millisecond late; after restart() the next request reads the clock.
    bool paintDue()
    {
        if (--m_untilReading > 0) {
            return false;
        }
        const Clock::time_point now = m_now();
        if (m_everRead && now - m_lastReading <= kQuickRequests) {
            m_stride = std::min(m_stride * 2, kMaxStride);
        } else {
            m_stride = 1;
        }
        m_untilReading = m_stride;
        m_lastReading = now;
        m_everRead = true;
        if (m_everPainted && now - m_lastPaint < kFrame) {
            return false;
        }
        m_lastPaint = now;
        m_everPainted = true;
        return true;
    }

    /// Makes the next request read the clock: requests are no longer coming quickly, for
    /// instance because the event loop has run since the last one.
    void restart()
    {
        m_stride = 1;
        m_untilReading = 1;
        m_everRead = false;
    }

private:
    std::function<Clock::time_point()> m_now;
    Clock::time_point m_lastReading;
    Clock::time_point m_lastPaint;
    bool m_everRead = false;
    bool m_everPainted = false;
    int m_stride = 1;
    int m_untilReading = 1;
};

} // namespace korvani
