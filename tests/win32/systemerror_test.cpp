// The system's error texts as the window reports them: the system's own wording, umlauts
// intact, in the UTF-8 that the error box reads.

#include "win32/systemerror.h"
#include "win32/utf16.h"
#include "win32/winapi.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using korvani::win32::systemMessage;
using korvani::win32::toUtf16Lossy;
using korvani::win32::toUtf8Lossy;

constexpr WORD kGerman = MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN);

bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The system's text for \p code in \p language as FormatMessageW gives it, without the final
// period and line break; empty when it has none.
std::wstring wideSystemText(DWORD code, WORD language)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", text != nullptr ? length : 0);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) {
        wide.pop_back();
    }
    return wide;
}

bool isUtf8(const std::string &text)
{
    return toUtf16Lossy(text).find(L'\uFFFD') == std::wstring::npos;
}

const DWORD kCodes[] = {ERROR_INVALID_WINDOW_HANDLE, ERROR_INVALID_PARAMETER,
                        ERROR_NOT_ENOUGH_MEMORY, ERROR_ACCESS_DENIED};

TEST(SystemErrorText, germanTextsKeepTheirUmlauts)
{
    for (const DWORD code : kCodes) {
        SCOPED_TRACE(code);
        const std::wstring german = wideSystemText(code, kGerman);
        const std::string text = systemMessage(code, kGerman);
        EXPECT_TRUE(isUtf8(text)) << text;
        if (german.empty()) {
            // A system without German texts (no language pack).
            EXPECT_EQ(text, "system error " + std::to_string(code));
        } else {
            EXPECT_EQ(text, toUtf8Lossy(german));
        }
    }
    if (underWine()) {
        // Wine carries German texts, one of them with an umlaut.
        EXPECT_EQ(systemMessage(ERROR_INVALID_WINDOW_HANDLE, kGerman),
                  "Ung\xc3\xbcltiges Fenster-Handle");
    }
}

TEST(SystemErrorText, isWhatAFailedCallReportsInTheUsersLanguage)
{
    for (const DWORD code : kCodes) {
        SCOPED_TRACE(code);
        ::SetLastError(code);
        std::string reported;
        try {
            korvani::win32::throwLastError("ShowWindow");
        } catch (const std::system_error &failure) {
            reported = failure.what();
            EXPECT_EQ(failure.code().value(), static_cast<int>(code));
        }
        EXPECT_EQ(reported, "ShowWindow: " + toUtf8Lossy(wideSystemText(code, 0)));
        EXPECT_EQ(reported, "ShowWindow: " + systemMessage(code));
        EXPECT_TRUE(isUtf8(reported)) << reported;
    }
}

TEST(SystemErrorText, namesTheCodeWhenTheSystemHasNoText)
{
    EXPECT_EQ(systemMessage(0x2FFFFFFF), "system error 805306367");
}

TEST(SystemErrorText, comparesWithTheStandardConditions)
{
    const std::error_code code(ERROR_ACCESS_DENIED, korvani::win32::systemCategory());
    EXPECT_EQ(code, std::errc::permission_denied);
    EXPECT_EQ(code.default_error_condition(),
              std::system_category().default_error_condition(ERROR_ACCESS_DENIED));
}

} // namespace
