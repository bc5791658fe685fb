#pragma once

// The system's error texts as the window reports them, in UTF-8. The standard library's system
// category takes its texts from FormatMessageA, in the ANSI code page, and the window reads every
// text as UTF-8: a German system's "Ungültig" would arrive as a byte that starts no UTF-8
// sequence and show as U+FFFD. This category asks FormatMessageW instead.

#include <string>
#include <system_error>

namespace korvani::win32 {

/// The system's text for the error \p code in \p language (0: the user's language, as the
/// system picks it), as UTF-8 without the final period and line break; "system error N" when
/// the system has no text for the code in that language.
std::string systemMessage(unsigned long code, unsigned short language = 0);

/// The category of the system's error codes (GetLastError()). Its messages are systemMessage()'s
/// in the user's language. Error conditions are those of std::system_category().
const std::error_category &systemCategory() noexcept;

} // namespace korvani::win32
