/*
 * Answers questions about resolution, metrics, fonts, frames and icons by trying the newest system
 * function first and falling back to older ones. The optional functions sit in one table, filled
 * on first use and shared from then on. Functions that take a table as a parameter can be given
 * another one, whose null entries force the fallback path. Metrics and font heights from the older
 * calls count as lengths at the system's resolution and are scaled from there.
 */
#include "win32/dpi.h"

#include "common/windowlayout.h"
#include "win32/winapi.h"

namespace korvani::win32 {

namespace {

DpiFunctions lookUpDpiFunctions()
{
    DpiFunctions functions;
    HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    lookUp(user32, "GetDpiForWindow", functions.getDpiForWindow);
    lookUp(user32, "GetSystemMetricsForDpi", functions.getSystemMetricsForDpi);
    lookUp(user32, "SystemParametersInfoForDpi", functions.systemParametersInfoForDpi);
    lookUp(user32, "AdjustWindowRectExForDpi", functions.adjustWindowRectExForDpi);
    lookUp(user32, "EnableNonClientDpiScaling", functions.enableNonClientDpiScaling);
    lookUp(user32, "SetDialogDpiChangeBehavior", functions.setDialogDpiChangeBehavior);
    // Windows 8.1 tells a monitor's resolution only here; Windows 7 has no such library, and
    // one of that name anywhere but the system folder must not be loaded.
    HMODULE shcore = ::LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // The library is not freed here, because the pointer kept in the table must stay callable
    // after this function returns.
    lookUp(shcore, "GetDpiForMonitor", functions.getDpiForMonitor);
    return functions;
}

// \p value, a length at the system's resolution, at \p dpi.
int fromSystemDpi(int value, int dpi)
{
    // MulDiv rounds to the nearest integer and keeps the sign, which font heights rely on.
    return ::MulDiv(value, dpi, systemDpi());
}

} // namespace

const DpiFunctions &systemDpiFunctions()
{
    // A function-local static is initialised once, even if several threads ask first at the same
    // time.
    static const DpiFunctions functions = lookUpDpiFunctions();
    return functions;
}

int systemDpi()
{
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? dpi : kLayoutDpi;
}

int dpiOf(HWND window, const DpiFunctions &functions)
{
    if (functions.getDpiForWindow != nullptr) {
        // A result of 0 means the system did not accept the window, so the monitor is asked next.
        if (const UINT dpi = functions.getDpiForWindow(window); dpi != 0) {
            return static_cast<int>(dpi);
        }
    }
    if (functions.getDpiForMonitor != nullptr) {
        constexpr int kEffectiveDpi = 0; // MDT_EFFECTIVE_DPI
        UINT x = 0;
        UINT y = 0;
        // The nearest monitor is used, so a window lying outside every screen still gets an
        // answer.
        if (SUCCEEDED(functions.getDpiForMonitor(
                ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
            y != 0) {
            return static_cast<int>(y);
        }
    }
    return systemDpi();
}

int systemMetric(int index, int dpi, const DpiFunctions &functions)
{
    if (functions.getSystemMetricsForDpi != nullptr) {
        return functions.getSystemMetricsForDpi(index, static_cast<UINT>(dpi));
    }
    return fromSystemDpi(::GetSystemMetrics(index), dpi);
}

FontHandle createMessageFont(int dpi, const DpiFunctions &functions)
{
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (functions.systemParametersInfoForDpi != nullptr) {
        if (!functions.systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics,
                                                  0, static_cast<UINT>(dpi))) {
            throwLastError("SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS)");
        }
    } else {
        if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
            throwLastError("SystemParametersInfoW(SPI_GETNONCLIENTMETRICS)");
        }
        // Only this branch scales, as the other call already answers for dpi. With the system at
        // 96 and dpi at 144, a height of -12 becomes -18; the minus sign marks a character height
        // and has to survive.
        metrics.lfMessageFont.lfHeight = fromSystemDpi(metrics.lfMessageFont.lfHeight, dpi);
    }
    FontHandle font(::CreateFontIndirectW(&metrics.lfMessageFont));
    if (!font) {
        throwLastError("CreateFontIndirectW");
    }
    return font;
}

RECT outerRect(RECT rect, DWORD style, bool menu, DWORD exStyle, int dpi,
               const DpiFunctions &functions)
{
    // A missing function and a failed call both lead to the older one, which knows nothing of dpi.
    // The frame may then be off, which TForm1::fitClientArea() evens out by measuring the real
    // client area.
    if (functions.adjustWindowRectExForDpi == nullptr ||
        !functions.adjustWindowRectExForDpi(&rect, style, menu ? TRUE : FALSE, exStyle,
                                            static_cast<UINT>(dpi))) {
        ::AdjustWindowRectEx(&rect, style, menu ? TRUE : FALSE, exStyle);
    }
    return rect;
}

void enableNonClientScaling(HWND window)
{
    if (const auto enable = systemDpiFunctions().enableNonClientDpiScaling; enable != nullptr) {
        enable(window);
    }
}

IconHandle loadSystemIcon(const wchar_t *id, int size)
{
    // The common controls 6 scale a big image down rather than a small one up; their import
    // library in some toolchains lacks the function.
    using LoadIconWithScaleDown = HRESULT(WINAPI *)(HINSTANCE, PCWSTR, int, int, HICON *);
    LoadIconWithScaleDown load = nullptr;
    lookUp(::GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown", load);
    HICON icon = nullptr;
    // Neither way of loading shares the icon, so the returned handle may destroy it. If both fail,
    // icon is null and the handle is empty.
    if (load == nullptr || FAILED(load(nullptr, id, size, size, &icon))) {
        icon = static_cast<HICON>(::LoadImageW(nullptr, id, IMAGE_ICON, size, size, 0));
    }
    return IconHandle(icon);
}

void keepDialogFromScalingItself(HWND dialog)
{
    if (const auto set = systemDpiFunctions().setDialogDpiChangeBehavior; set != nullptr) {
        // Passed twice below: first as the mask of behaviours to change, then as their new values.
        constexpr int kDisableAll = 1; // DDC_DISABLE_ALL
        set(dialog, kDisableAll, kDisableAll);
    }
}

} // namespace korvani::win32
