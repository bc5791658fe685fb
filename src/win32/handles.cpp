/*
 * Makes a font of its own from the system's message font, at the height the system reports,
 * without scaling it.
 */
#include "handles.h"

#include "winapi.h"

namespace korvani::win32 {

FontHandle createMessageFont()
{
    NONCLIENTMETRICSW metrics{};
    // The system checks this size, so it must be set before the call.
    metrics.cbSize = sizeof(metrics);
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
        throwLastError("SystemParametersInfoW(SPI_GETNONCLIENTMETRICS)");
    }
    FontHandle font(::CreateFontIndirectW(&metrics.lfMessageFont));
    if (!font) {
        throwLastError("CreateFontIndirectW");
    }
    return font;
}

} // namespace korvani::win32
