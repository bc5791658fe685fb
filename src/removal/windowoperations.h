#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvani {

/// The eight things the line removal run asks of its window, and one way to wait for long work.
/// Both windows, the Qt one (src/ui) and the Win32 one (src/win32), implement them from their
/// controls; the tests use a recording fake and korvani-bench a headless one. Every operation may
/// throw; the run treats any exception as a failure of the run.
///
/// Four calls come once for every line of the walk, millions of times for a large file:
/// setStatusText, repaintStatusBarNow, readSearchText and readCaseFlag. Each must be cheap: no
/// allocation, and no round trip to another thread or process where it can be helped (a window
/// paces its repaints to the display's frames and answers from what it holds).
///
/// The run reads the search text and the case flag afresh for every line and honours a change.
/// A window may answer from what it holds: during a run its edit and its box take no input, so
/// only another program could change them. Both windows keep the edit's text as it last changed;
/// the Qt window asks its box each time (a member read), the Win32 window keeps the box's state
/// until a message reaches the box. The engine's own tests use a window that changes both in
/// mid-walk.
class WindowOperations
{
public:
    virtual ~WindowOperations() = default;

    /// The current search text as UTF-8, possibly empty. The view stays valid until the next
    /// call of readSearchText, chooseFile or showMessage, the only operations during which the
    /// edit's text may change (the latter two run a modal loop in which the user can type);
    /// readCaseFlag, setStatusText, the repaints and disableButton leave it valid.
    virtual std::string_view readSearchText() = 0;
    /// True when the "match case" box is ticked.
    virtual bool readCaseFlag() = 0;
    /// Shows the open-file dialog modally. On confirm stores the chosen full path (UTF-8) in
    /// \p path and returns true; on cancel or failure returns false and leaves \p path empty.
    virtual bool chooseFile(std::string &path) = 0;
    /// Replaces the status bar's text; it is painted when the bar next paints.
    virtual void setStatusText(std::string_view text) = 0;
    /// Paints the status bar's pending change before returning. No input, timer or close
    /// request is handled meanwhile; the window may answer the system (its pings, what other
    /// programs send) and repaint what was uncovered.
    virtual void repaintStatusBarNow() = 0;
    /// Paints the main window's pending changes before returning; handles no more than
    /// repaintStatusBarNow.
    virtual void repaintMainWindowNow() = 0;
    /// Shows \p text (UTF-8, lone CRs start new lines) in a modal message box and returns once
    /// the user has closed it.
    virtual void showMessage(std::string_view text) = 0;
    /// Disables the start button.
    virtual void disableButton() = 0;

    /// Runs \p work to its end, on another thread where the window can, while the window keeps
    /// answering the system and repainting, shows that it is busy, and handles no input, timer
    /// or close request; rethrows what \p work threw. Paints the status bar's pending text first.
    /// \p work calls no window operation. By default it runs \p work right here.
    virtual void waitWhile(const std::function<void()> &work) { work(); }
};

} // namespace korvani
