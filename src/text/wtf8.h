#pragma once

// Names as Windows keeps them are sequences of 16-bit units that need not be valid UTF-16: NTFS
// takes a lone surrogate in a name. The program carries such a name as WTF-8, the superset of
// UTF-8 that also writes a lone surrogate, as the three bytes UTF-8 would give its value, so that
// a path goes from the file dialog to CreateFileW and back unchanged. Valid UTF-16 gives plain
// UTF-8, and the UTF-8 of a real U+FFFD stays apart from the WTF-8 of any surrogate. Plain C++,
// with no system call, for the engine and the window alike.

#include <optional>
#include <string>
#include <string_view>

namespace korvani::wtf8 {

/// \p units as WTF-8: a high surrogate followed by a low one as the four bytes of the code point
/// they make, a lone surrogate as the three bytes of its own value. Never fails; two different
/// inputs never give the same bytes.
std::string fromUtf16(std::u16string_view units);

/// The units that the WTF-8 \p bytes stand for, exactly as fromUtf16 took them. Nothing when
/// \p bytes is not WTF-8: a byte that starts no sequence or a sequence cut short, an overlong
/// form, a value beyond U+10FFFF, or the three bytes of a high surrogate right before those of a
/// low one (such a pair has its own four bytes, and two spellings would name one file).
std::optional<std::u16string> toUtf16(std::string_view bytes);

/// \p bytes as valid UTF-16, for text that a user reads: as toUtf16, except that each lone
/// surrogate and each piece of bytes that is not WTF-8 (the longest start of a sequence, or else
/// one byte) become one U+FFFD.
std::u16string toShownUtf16(std::string_view bytes);

/// \p units as valid UTF-8, for text that is searched or shown rather than a name: as fromUtf16,
/// except that each lone surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view units);

} // namespace korvani::wtf8
