#pragma once

// The fixed texts of both windows: the application title, the controls' captions, the menu, the
// two messages of the menu with the parts of the maker's notice, the file dialog's settings and
// the error box for a failure that escaped a handler. Every text is UTF-8.

#include <string>
#include <string_view>

namespace korvani {

/// The application title: the task bar entry, the main window and every message box read it.
inline constexpr std::string_view kApplicationTitle = "Korvani";

/// The captions of the main window's controls.
inline constexpr std::string_view kButton1Caption = "Datei auswählen";
inline constexpr std::string_view kEditLabelCaption = "Text in der zu löschenden Zeile";
inline constexpr std::string_view kCheckBox1Caption = "Gross-/ Kleinschreibung beachten";

/// The menu bar's commands, from left to right: MenuItem3, MenuItem2, MenuItem1.
inline constexpr std::string_view kMenuItem3Caption = "Ende";
inline constexpr std::string_view kMenuItem2Caption = "Info";
inline constexpr std::string_view kMenuItem1Caption = "Copyright";

/// The open-file dialog's title, its one file-type entry and that entry's pattern, which matches
/// every file, names without a dot included.
inline constexpr std::string_view kOpenDialogTitle = "Open existing file";
inline constexpr std::string_view kOpenDialogFilterName = "All File Types(*.*)";
inline constexpr std::string_view kOpenDialogFilterPattern = "*.*";

/// The error box for a failure that escaped an event handler: its two choices, and the message
/// when the failure carries none. Ending the program from it exits with code 1.
inline constexpr std::string_view kErrorBoxGoOn = "&Weiter";
inline constexpr std::string_view kErrorBoxEndProgram = "Programm &beenden";
inline constexpr std::string_view kUnknownFailure = "Unbekannter Fehler.";
inline constexpr int kErrorBoxExitCode = 1;

/// Who made the program; the notice names the project's authors as a group.
inline constexpr std::string_view kAuthors = "The Korvani authors";
/// The one contact address of the project.
inline constexpr std::string_view kContactAddress = "korvani@example.org";
/// The year the notice gives.
inline constexpr std::string_view kCopyrightYear = "2026";

/// The explanation that "Info" shows: three lines joined by lone CRs, none at the end.
inline constexpr std::string_view kHelpText =
    "Dieses Programm ist FREEWARE und löscht OHNE Rückfrage ALLE Zeilen\r"
    "in denen der eingegbene Text IRGENDWO vorhanden ist.\r"
    "Die bereinigte Datei wir im Quellverzeichnis gespeichert und erhält ein \"2\" an die "
    "Extention angehängt.";

/// The maker's notice that "Copyright" shows: the mark, the name and the year; a lone CR; the
/// contact address.
inline std::string copyrightNotice()
{
    std::string notice = "© ";
    notice.append(kAuthors).append(" ").append(kCopyrightYear).append("\r");
    notice.append(kContactAddress);
    return notice;
}

} // namespace korvani
