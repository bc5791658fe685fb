#pragma once

// What a window lets through while a run or one of its boxes is up. One at a time: their loops
// still dispatch what other programs post or send, and a click or command that arrives that way
// must start nothing. A run works with the case flag as it was at the click, so the flag, once
// read, holds until something may have changed the box, and never during a run; a change of the
// search text during a run counts once the run is over.

#include <optional>

namespace korvani {

/// The gate of one window; plain bookkeeping, the window does the asking and the acting.
class RunGate
{
public:
    /// One run or box up, for as long as it lives.
    class Busy
    {
    public:
        /// Counts one more run or box on \p gate.
        explicit Busy(RunGate &gate) noexcept : m_gate(gate) { ++m_gate.m_busy; }
        ~Busy() { --m_gate.m_busy; }
        Busy(const Busy &) = delete;
        Busy &operator=(const Busy &) = delete;

    private:
        RunGate &m_gate;
    };

    /// The run, for as long as it lives: busy, and with the case flag it started with.
    class Run
    {
    public:
        /// Starts the run on \p gate: counts it busy, then reads the case flag, asking \p askBox
        /// unless a read holds, and holds that for the whole run. \p askBox may touch the box.
        template <typename AskBox> Run(RunGate &gate, AskBox askBox) : m_gate(gate), m_busy(gate)
        {
            m_gate.caseFlag(askBox);
            m_gate.m_running = true;
        }
        /// Ends the run: the case flag is read afresh from then on.
        ~Run()
        {
            m_gate.m_running = false;
            m_gate.m_caseFlag.reset();
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

    private:
        RunGate &m_gate;
        Busy m_busy;
    };

    /// Whether a click or a command may start something: no run and no box is up.
    bool isFree() const noexcept { return m_busy == 0; }

    /// The case flag: the one read last while it holds, else \p askBox's answer, which then
    /// holds until boxTouched(). A run reads it for every line, so a holding read costs nothing.
    template <typename AskBox> bool caseFlag(AskBox askBox)
    {
        if (!m_caseFlag) {
            const bool ticked = askBox();
            m_caseFlag = ticked;
        }
        return *m_caseFlag;
    }
    /// Something reached the box that may have changed it: the next read asks again, except
    /// during a run, which keeps the flag it started with.
    void boxTouched() noexcept
    {
        if (!m_running) {
            m_caseFlag.reset();
        }
    }

    /// The search text changed; returns whether the change counts now. During a run it does
    /// not: it is kept for editChangeDue() once the run is over.
    bool editChanged() noexcept
    {
        if (m_running) {
            m_editChangedDuringRun = true;
            return false;
        }
        return true;
    }
    /// Whether the search text changed during the run just over; true once per run at most.
    bool editChangeDue() noexcept
    {
        if (m_running || !m_editChangedDuringRun) {
            return false;
        }
        m_editChangedDuringRun = false;
        return true;
    }

private:
    // How many runs and boxes are up (a run's box counts too).
    int m_busy = 0;
    bool m_running = false;
    bool m_editChangedDuringRun = false;
    // The case flag as last read; empty when the box may have changed since.
    std::optional<bool> m_caseFlag;
};

} // namespace korvani
