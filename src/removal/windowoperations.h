#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace korvani {

/// The eight things the line removal run asks of its window, and one way to wait for long work.
/// The Qt and Win32 windows implement them from their controls; tests and the headless runner use
/// fakes. Every operation may throw; the run treats any exception as a failure of the run.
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
