#pragma once

// The line breaks of a message box's text. The program's own messages and the system's separate
// their lines by a lone CR; toolkits break lines at LF.

#include <string>
#include <string_view>

namespace korvani {

/// \p message (UTF-8) with CR LF and every lone CR turned into LF, so that each starts a new
/// line; LF stays LF and every other byte is kept.
std::string messageWithLineFeeds(std::string_view message);

} // namespace korvani
