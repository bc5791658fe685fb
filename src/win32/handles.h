#pragma once

// Owners of the system's handles: each closes its handle exactly once, when it goes out of
// scope or is given another, so that no path of the window leaks a font, an icon or a window.

#include <windows.h>

#include <utility>

namespace korvani::win32 {

template <class Handle, void (*Release)(Handle)> class UniqueHandle
{
public:
    UniqueHandle() noexcept = default;
    /// Takes over \p handle; a null handle owns nothing.
    explicit UniqueHandle(Handle handle) noexcept : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(UniqueHandle &&other) noexcept : m_handle(other.release()) {}
    UniqueHandle &operator=(UniqueHandle &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    /// The handle, still owned.
    Handle get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    /// Gives up the handle without closing it.
    Handle release() noexcept { return std::exchange(m_handle, nullptr); }
    /// Closes the handle held, if any, and takes over \p handle.
    void reset(Handle handle = nullptr) noexcept
    {
        if (Handle old = std::exchange(m_handle, handle); old != nullptr) {
            Release(old);
        }
    }

private:
    Handle m_handle = nullptr;
};

namespace detail {
inline void deleteFont(HFONT font)
{
    ::DeleteObject(font);
}
inline void destroyIcon(HICON icon)
{
    ::DestroyIcon(icon);
}
inline void destroyMenu(HMENU menu)
{
    ::DestroyMenu(menu);
}
inline void destroyWindow(HWND window)
{
    ::DestroyWindow(window);
}
} // namespace detail

/// A font the program created.
using FontHandle = UniqueHandle<HFONT, detail::deleteFont>;
/// An icon the program loaded without sharing it.
using IconHandle = UniqueHandle<HICON, detail::destroyIcon>;
/// A menu not yet handed to a window, which destroys its menu itself.
using MenuHandle = UniqueHandle<HMENU, detail::destroyMenu>;
/// A window the program created.
using WindowHandle = UniqueHandle<HWND, detail::destroyWindow>;

} // namespace korvani::win32
