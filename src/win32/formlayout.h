#pragma once

// The main window's look at its resolution: the message font and the icons made for the
// monitor's dots per inch, the controls placed and sized for it (and for larger text, which
// enlarges the layout as a higher resolution does), the client area fitted, the window centred
// on the desktop, and all of it made anew when the resolution or the text size changes.

#include "common/windowlayout.h"
#include "win32/handles.h"
#include "win32/statusbar.h"

#include <windows.h>

namespace korvani::win32 {

/// The controls a layout places, all children of one window.
struct FormControls
{
    HWND window = nullptr;
    HWND button = nullptr;
    HWND edit = nullptr;
    HWND editLabel = nullptr;
    HWND checkBox = nullptr;
    StatusBar *statusBar = nullptr;
};

/// The fonts, icons and places of the main window's controls for one resolution.
class FormLayout
{
public:
    FormLayout() = default;
    FormLayout(const FormLayout &) = delete;
    FormLayout &operator=(const FormLayout &) = delete;

    /// The outer size of a window of \p style and \p exStyle, with a menu bar, whose client area
    /// has the layout's size at the system's resolution: what a window is made with before it
    /// knows its monitor.
    static SIZE initialWindowSize(DWORD style, DWORD exStyle);

    /// Makes the message font and the window's big and small icons (the executable's MAINICON)
    /// for \p dpi and gives \p window the icons. Everything is made before anything changes, so
    /// that a refusal (std::system_error) leaves the layout as it was. Returns the font used
    /// until now, which must outlive the controls' switch to the new one.
    FontHandle takeDpi(HWND window, int dpi);
    /// Gives every control the font and the place for the current resolution; the label, the
    /// check box and the edit's height follow their texts in that font.
    void layOut(const FormControls &controls) const;
    /// Sizes the window so that its client area has the layout's size, whatever height its
    /// menu bar really has, and docks the status bar.
    void fitClientArea(const FormControls &controls) const;
    /// The window went to a monitor of another resolution, or that of its monitor changed:
    /// \p wParam and \p lParam as WM_DPICHANGED gives them.
    void dpiChanged(const FormControls &controls, WPARAM wParam, LPARAM lParam);
    /// The system's message font changed ("Make text bigger"): made anew at the same
    /// resolution, the window keeping its top-left corner.
    void messageFontChanged(const FormControls &controls);
    /// Centres \p window on the whole desktop by its layout size and shows it as \p showCommand
    /// asks: minimised when it asks for that, and otherwise normally; never maximised.
    void show(HWND window, int showCommand) const;
    /// Whether WM_SETTINGCHANGE with \p wParam and \p lParam may have changed the message font:
    /// the non-client metrics, or the section of the window metrics alone, which is all that
    /// "Make text bigger" may tell of.
    static bool isTextSizeChange(WPARAM wParam, LPARAM lParam);
    /// Tells \p window's controls of new system colours (a high-contrast theme, for one): only
    /// top-level windows hear of them, and the common controls keep the colours they cached
    /// until they are told.
    static void passOnColourChange(HWND window);
    /// Keeps a window's size and place should the system or another program maximise it.
    static void keepSizeWhenMaximised(HWND window, MINMAXINFO &limits);

    /// The resolution the fonts and icons are made for.
    int dpi() const noexcept { return m_dpi; }
    /// The resolution the layout is scaled to: dpi(), or more where the message font is larger
    /// than its usual size at that resolution.
    int layoutDpi() const noexcept { return m_layoutDpi; }

private:
    FontHandle m_font;
    IconHandle m_bigIcon;
    IconHandle m_smallIcon;
    int m_dpi = kLayoutDpi;
    int m_layoutDpi = kLayoutDpi;
};

} // namespace korvani::win32
