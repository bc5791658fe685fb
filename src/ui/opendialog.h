#pragma once

// The open-file dialog of the main window. OpenDialog holds what the dialog keeps between uses
// (the last path and the initial folder, in memory only) and the fixed settings; the dialog the
// user sees comes from a FileDialogBackend, Qt's own in the program and a stand-in in tests.

#include "common/dialogpaths.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace korvani {

/// What a dialog is asked to show.
struct FileDialogRequest
{
    /// The dialog's title.
    QString title;
    /// The text of the one file-type entry; the entry matches every file.
    QString filterName;
    /// The folder to start in; empty lets the dialog pick one.
    QString initialFolder;
    /// The path to propose as the file name; empty proposes nothing.
    QString proposedPath;
};

/// Shows an open-file dialog.
class FileDialogBackend
{
public:
    virtual ~FileDialogBackend() = default;
    /// Shows the dialog for \p request, modal to \p owner's window. Returns the full path the
    /// user confirmed (it need not name an existing file or folder), or nothing when the user
    /// cancelled or closed the dialog.
    virtual std::optional<QString> choose(QWidget *owner, const FileDialogRequest &request) = 0;
};

/// Qt's own file dialog, built from widgets on every platform: only that one accepts the name
/// of a file that does not exist while it opens, and shows the same everywhere.
class QtFileDialogBackend final : public FileDialogBackend
{
public:
    std::optional<QString> choose(QWidget *owner, const FileDialogRequest &request) override;
};

class OpenDialog : public QObject
{
    Q_OBJECT

public:
    /// The dialog's title.
    static const QString &title();
    /// The one file-type entry.
    static const QString &filterName();

    /// A dialog that starts with an empty path and initial folder and shows Qt's file dialog.
    explicit OpenDialog(QObject *parent = nullptr);
    ~OpenDialog() override;

    /// Shows the dialog modally over \p owner. While it is open the process's current folder is
    /// the initial folder, when that is set; afterwards it is what it was before, whatever
    /// happened. On confirm returns true, keeps the chosen path and makes its folder, with the
    /// final separator, the initial folder. On cancel, close or failure returns false and
    /// empties the path; the initial folder stays.
    bool execute(QWidget *owner);

    /// The path the last use returned, as UTF-8; empty at start and after a cancel.
    const std::string &fileName() const { return m_memory.fileName(); }
    /// The folder the next use starts in; empty at start.
    QString initialDir() const;

    /// Replaces the dialog the user sees (tests stand in for it).
    void setBackend(std::unique_ptr<FileDialogBackend> backend);

private:
    std::unique_ptr<FileDialogBackend> m_backend;
    DialogMemory m_memory;
};

} // namespace korvani
