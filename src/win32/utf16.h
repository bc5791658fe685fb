#pragma once

// The window's side of text: the program holds UTF-8, the system takes and gives UTF-16.

#include <string>
#include <string_view>

namespace korvani::win32 {

/// \p utf8 as UTF-16; a byte that starts no valid sequence becomes U+FFFD.
std::wstring toUtf16(std::string_view utf8);
/// \p utf16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view utf16);

} // namespace korvani::win32
