/*
 * Turns system error codes into trimmed UTF-8 text, with systemMessage() doing the work and the
 * category's message() going through it, so exceptions carry the same wording.
 */
#include "win32/systemerror.h"

#include "text/systemtext.h"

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
    std::string text = systemText(code, language);
    // Periods and spaces go in any mix, so "Denied. ." becomes "Denied"; a text of nothing else
    // takes the numbered form.
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        return "system error " + std::to_string(code);
    }
    return text;
}

const std::error_category &systemCategory() noexcept
{
    // Error categories compare by address, so all callers must get this one object.
    static const SystemCategory category;
    return category;
}

} // namespace korvani::win32
