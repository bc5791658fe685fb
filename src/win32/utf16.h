#pragma once

// The window's side of text: the program holds UTF-8, the system takes and gives UTF-16. Texts
// a user reads or types convert lossily, to valid Unicode (the *Lossy pair). Paths are the
// exception: the system's names need not be valid UTF-16, so they travel as WTF-8 (text/wtf8.h)
// and come back to the system unit for unit (the path* pair).

#include <string>
#include <string_view>

namespace korvani::win32 {

/// \p utf8 as UTF-16 for the system to show, never for a path; a lone surrogate's WTF-8 and
/// each piece of bytes that starts no valid sequence become U+FFFD.
std::wstring toUtf16Lossy(std::string_view utf8);
/// \p utf16, a text the system shows or the user typed, as UTF-8, never for a path; a lone
/// surrogate becomes U+FFFD.
std::string toUtf8Lossy(std::wstring_view utf16);

/// The path \p wtf8 as the system takes it: every unit the system once gave, a lone surrogate
/// included. Bytes that are not WTF-8 come out as toUtf16Lossy shows them.
std::wstring pathToUtf16(std::string_view wtf8);
/// The path \p utf16, as the system gave it, in WTF-8: whatever units it holds, pathToUtf16
/// gives them all back.
std::string pathToWtf8(std::wstring_view utf16);

} // namespace korvani::win32
