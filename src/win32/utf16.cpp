#include "win32/utf16.h"

#include "text/wtf8.h"

namespace korvani::win32 {

namespace {

// wchar_t is the 16-bit unit of the system here, char16_t that of the shared conversion.
std::u16string unitsOf(std::wstring_view text)
{
    return {text.begin(), text.end()};
}

std::wstring wideOf(std::u16string_view units)
{
    return {units.begin(), units.end()};
}

} // namespace

std::wstring toUtf16Lossy(std::string_view utf8)
{
    return wideOf(wtf8::toShownUtf16(utf8));
}

std::string toUtf8Lossy(std::wstring_view utf16)
{
    return wtf8::utf8FromUtf16(unitsOf(utf16));
}

std::wstring pathToUtf16(std::string_view wtf8)
{
    if (const std::optional<std::u16string> units = wtf8::toUtf16(wtf8)) {
        return wideOf(*units);
    }
    return toUtf16Lossy(wtf8);
}

std::string pathToWtf8(std::wstring_view utf16)
{
    return wtf8::fromUtf16(unitsOf(utf16));
}

} // namespace korvani::win32
