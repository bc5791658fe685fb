#pragma once

// A fake window that answers the run from fields and records every operation it is asked for.
// It keeps a search-text view valid exactly as long as the window operations promise, and
// scribbles over the text when the promise ends, so that a run relying on more reads garbage.

#include "removal/windowoperations.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvani::test {

class RecordingWindow : public WindowOperations
{
public:
    /// The search text each read returns; readsOfText counts the reads so far.
    std::function<std::string(int readsOfText)> searchText = [](int) { return std::string(); };
    bool caseFlag = false;
    /// The dialog's answer: a path to confirm, or nothing for a cancel.
    std::optional<std::string> chosenPath;
    /// The operation (as recorded) that throws instead of answering, and after how many calls.
    std::string failingOperation;
    int failAfter = 0;

    std::vector<std::string> calls;

    std::string_view readSearchText() override
    {
        record("readSearchText");
        endTextView();
        m_current ^= 1;
        m_texts[m_current] = searchText(m_reads++);
        return m_texts[m_current];
    }
    bool readCaseFlag() override
    {
        record("readCaseFlag");
        return caseFlag;
    }
    bool chooseFile(std::string &path) override
    {
        record("chooseFile");
        endTextView();
        path = chosenPath.value_or(std::string());
        return chosenPath.has_value();
    }
    void setStatusText(std::string_view text) override
    {
        record("setStatusText " + std::string(text));
    }
    void repaintStatusBarNow() override { record("repaintStatusBarNow"); }
    void repaintMainWindowNow() override { record("repaintMainWindowNow"); }
    void showMessage(std::string_view text) override
    {
        record("showMessage " + std::string(text));
        endTextView();
        if (onMessage) {
            onMessage();
        }
    }
    void disableButton() override { record("disableButton"); }
    void waitWhile(const std::function<void()> &work) override
    {
        if (recordWaits) {
            record("waitWhile");
        }
        if (!workAside) {
            work();
            return;
        }
        // As the real windows do: on a thread of its own, the failure carried back.
        std::exception_ptr failure;
        std::thread worker([&] {
            workThreads.push_back(std::this_thread::get_id());
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        worker.join();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    /// Whether waits are recorded, as "waitWhile", among the other calls.
    bool recordWaits = false;
    /// Whether waited-for work runs on a thread of its own rather than inline.
    bool workAside = false;
    /// The threads waited-for work ran on, when it ran aside.
    std::vector<std::thread::id> workThreads;

    /// Called while a message box is up.
    std::function<void()> onMessage;

private:
    void endTextView()
    {
        std::string &ended = m_texts[m_current];
        ended.assign(ended.size(), '\x01');
    }

    void record(std::string call)
    {
        const bool fails = !failingOperation.empty() && call.rfind(failingOperation, 0) == 0 &&
                           m_failCountdown++ >= failAfter;
        calls.push_back(std::move(call));
        if (fails) {
            throw std::runtime_error("window operation failed");
        }
    }

    std::string m_texts[2]; // the one handed out last and the one before
    int m_current = 0;
    int m_reads = 0;
    int m_failCountdown = 0;
};

} // namespace korvani::test
