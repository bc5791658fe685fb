#pragma once

// The fixed texts of the window that more than one place needs: the application title, the two
// messages of the menu and the parts of the maker's notice. Every text is UTF-8.

#include <string>
#include <string_view>

namespace korvani {

/// The application title: the task bar entry, the main window and every message box read it.
inline constexpr std::string_view kApplicationTitle = "Korvani";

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
