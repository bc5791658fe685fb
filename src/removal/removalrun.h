#pragma once

// The line removal run: ask for a file, load it, delete every line that holds the search text,
// save the rest beside it under the chosen name with "2" appended, and report in the window.
// It talks to the window only through WindowOperations and to files only through TLineList.

#include "removal/windowoperations.h"

#include <string>
#include <string_view>

namespace korvani {

/// How a run ended.
enum class RunOutcome {
    NothingDone, ///< the search text was empty: no dialog, nothing changed
    Completed,   ///< loaded and saved
    NotSaved,    ///< loaded, but the save failed; the not-saved message was shown
    NotFound,    ///< any other failure; the not-found message was shown
};

/// The suffix appended to the chosen path to name the output file.
inline constexpr std::string_view kOutputSuffix = "2";
/// The status text set when a run that reached its save step ends.
inline constexpr std::string_view kDoneText = "Fertig.";

/// The not-found message for \p path: "Konnte die Datei (" path ") nicht finden.".
std::string notFoundMessage(std::string_view path);
/// The not-saved message for \p path: "Konnte die Datei (" path ") nicht speichern.".
std::string notSavedMessage(std::string_view path);

/// Performs one run against \p window, calling its operations in the fixed order of a run.
/// Never throws: every failure ends in a message box and a normal return.
RunOutcome runLineRemoval(WindowOperations &window) noexcept;

} // namespace korvani
