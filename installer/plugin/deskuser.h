#pragma once

// Who the setup runs as, against who sits at the desk, and the start of a program by the desktop's
// own shell. The setup's plugin (plugin.cpp) calls these; they take no part in the program.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace korvani::setup {

/// A security identifier, held by value.
using Sid = std::vector<BYTE>;

/// How the user the setup runs as stands to the user at the desk.
enum class DeskMatch {
    /// The same account: "Nur für mich" installs for the user at the desk.
    Same,
    /// Another account, as after "Als Administrator ausführen" with another account's password:
    /// "Nur für mich" would install into that account's profile.
    Other,
    /// No desktop shell, or its owner cannot be read: there is nobody at the desk to compare with.
    Unknown,
};

/// Compares \p own, the user of the setup's token, with \p desk, the owner of the desktop
/// shell's process, or nothing when that is not known.
DeskMatch compareUsers(const Sid &own, const std::optional<Sid> &desk);

/// The user of the token of this process; nothing when it cannot be read.
std::optional<Sid> processUser();

/// The user that process \p processId runs as: read from its token, or, where this process may
/// not open that token (another account's process), from the system's list of processes;
/// nothing when neither tells.
std::optional<Sid> userOfProcess(DWORD processId);

/// The process that shows the desktop (the owner of GetShellWindow()), 0 when there is none.
DWORD shellProcess();

/// The owner of the desktop shell's process; nothing without a shell or when it cannot be read.
std::optional<Sid> deskUser();

/// "DOMAIN\name" for \p sid, or its string form "S-1-…" when it has no name here.
std::wstring accountName(const Sid &sid);

/// The SID written as \p text ("S-1-…"); nothing when \p text is none.
std::optional<Sid> sidFromString(const std::wstring &text);

/// Has the desktop's shell start \p file with the command-line \p parameters, as the documented
/// way for an elevated process to start a program with the rights of the user at the desk: the
/// shell's desktop view is found through IShellWindows, and its IShellDispatch2::ShellExecute
/// runs in the shell's process. Returns S_OK, or the failure of the first step that failed.
HRESULT shellExecuteFromDesktop(const std::wstring &file, const std::wstring &parameters = {});

} // namespace korvani::setup
