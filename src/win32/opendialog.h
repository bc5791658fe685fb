#pragma once

// The main window's open-file dialog: the system's own, through GetOpenFileNameW with neither a
// hook nor a template, so that Windows shows its current dialog (navigation pane, search, long
// paths) with its own read-only option, and places it itself. OpenDialog keeps what the dialog
// remembers between uses (the last path and the initial folder, in memory only);
// OpenFileNameSettings builds the settings of one use; the dialog the user sees comes from a
// FileDialogBackend, the system's in the program and a stand-in in tests.

#include "common/dialogpaths.h"

#include <windows.h>

#include <commdlg.h>

#include <memory>
#include <string>
#include <vector>

namespace korvani::win32 {

/// The settings of one use of GetOpenFileNameW, together with the texts and the path buffer
/// they point into; it cannot be copied or moved, since the settings point into itself.
class OpenFileNameSettings
{
public:
    /// The path buffer's size in characters: room for the longest path the system allows.
    static constexpr DWORD kPathCapacity = 32768;
    /// The dialog's options: Explorer style, resizable, no check that the file or its folder
    /// exists, and the read-only option shown. No hook and no template: either makes Windows
    /// fall back to the old Explorer-style dialog.
    static constexpr DWORD kFlags = OFN_EXPLORER | OFN_ENABLESIZING;

    /// Settings for a dialog owned by \p owner that starts in \p memory's initial folder and
    /// proposes its path as the file name.
    OpenFileNameSettings(HWND owner, const DialogMemory &memory);
    OpenFileNameSettings(const OpenFileNameSettings &) = delete;
    OpenFileNameSettings &operator=(const OpenFileNameSettings &) = delete;

    /// What GetOpenFileNameW is given; it writes the chosen path into the buffer.
    OPENFILENAMEW &settings() noexcept { return m_settings; }
    const OPENFILENAMEW &settings() const noexcept { return m_settings; }
    /// The path in the buffer, as far as its first NUL.
    std::wstring path() const;

private:
    std::wstring m_title;
    std::wstring m_filter;
    std::wstring m_initialDir;
    std::vector<wchar_t> m_path;
    OPENFILENAMEW m_settings{};
};

/// Shows an open-file dialog.
class FileDialogBackend
{
public:
    virtual ~FileDialogBackend() = default;
    /// Shows the dialog for \p settings modally. Returns true when the user confirmed; the full
    /// path is then in the settings' buffer. False on cancel, close or failure.
    virtual bool show(OPENFILENAMEW &settings) = 0;
};

/// The system's dialog.
class SystemFileDialog final : public FileDialogBackend
{
public:
    bool show(OPENFILENAMEW &settings) override;
};

class OpenDialog
{
public:
    /// A dialog that starts with an empty path and initial folder and shows the system's dialog.
    OpenDialog();

    /// Shows the dialog modally over \p owner. While it is open the process's current folder is
    /// the initial folder, when that is set; afterwards it is what it was before, whatever
    /// happened. On confirm returns true, keeps the chosen path and makes its folder, with the
    /// final "\", the initial folder. On cancel, close or failure returns false and empties the
    /// path; the initial folder stays.
    bool execute(HWND owner);

    /// The path the last use returned, in WTF-8 (UTF-8 unless the name holds a lone surrogate);
    /// empty at start and after a cancel.
    const std::string &fileName() const noexcept { return m_memory.fileName(); }
    /// The folder the next use starts in, in WTF-8; empty at start.
    const std::string &initialDir() const noexcept { return m_memory.initialDir(); }

    /// Replaces the dialog the user sees (tests stand in for it).
    void setBackend(std::unique_ptr<FileDialogBackend> backend);

private:
    std::unique_ptr<FileDialogBackend> m_backend;
    DialogMemory m_memory{PathStyle::Windows};
};

} // namespace korvani::win32
