#include "handles.h"

#include <system_error>

namespace korvani::win32 {

FontHandle createMessageFont()
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "SystemParametersInfoW(SPI_GETNONCLIENTMETRICS)");
    }
    FontHandle font(::CreateFontIndirectW(&metrics.lfMessageFont));
    if (!font) {
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateFontIndirectW");
    }
    return font;
}

} // namespace korvani::win32
