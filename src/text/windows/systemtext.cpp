/*
 * Has the system allocate the message, trims its end through a view without copying, and converts
 * it to UTF-8 before the buffer is freed.
 */
#include "text/systemtext.h"

#include "text/wtf8.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string_view>

namespace korvani::win32 {

std::string systemText(unsigned long code, unsigned short language)
{
    wchar_t *text = nullptr;
    // Inserts such as %1 stay as written, since no arguments are passed to fill them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    // A failed call leaves the pointer null, which gives an empty view and so an empty result.
    std::u16string_view units(text != nullptr ? reinterpret_cast<const char16_t *>(text) : u"",
                              text != nullptr ? length : 0);
    while (!units.empty() &&
           (units.back() == u'\n' || units.back() == u'\r' || units.back() == u' ')) {
        units.remove_suffix(1);
    }
    std::string utf8 = wtf8::utf8FromUtf16(units);
    ::LocalFree(text);
    return utf8;
}

} // namespace korvani::win32
