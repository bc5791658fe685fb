#include "systemerror.h"

#include "utf16.h"

#include <windows.h>

#include <string>

namespace korvani::win32 {

namespace {

class SystemCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "system"; }

    std::string message(int code) const override
    {
        return systemMessage(static_cast<unsigned long>(code));
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        return std::system_category().default_error_condition(code);
    }
};

} // namespace

std::string systemMessage(unsigned long code, unsigned short language)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, language, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", text != nullptr ? length : 0);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "system error " + std::to_string(code);
    }
    return toUtf8(wide);
}

const std::error_category &systemCategory() noexcept
{
    static const SystemCategory category;
    return category;
}

} // namespace korvani::win32
