#pragma once

// The system's own text for an error code on Windows, read as UTF-16 (FormatMessageW) and given
// as UTF-8, for the file layer's failures and the window's alike. The standard library's texts
// come from FormatMessageA in the ANSI code page, which UTF-8 would misread.

#include <string>

namespace korvani::win32 {

/// The system's text for error \p code in \p language (0: the user's language, as the system
/// picks it), as UTF-8 without the line break and blanks it ends in; empty when the system has
/// no text for the code in that language.
std::string systemText(unsigned long code, unsigned short language = 0);

} // namespace korvani::win32
