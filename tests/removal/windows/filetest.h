#pragma once

// What the Win32 file layer's tests share: files made and read through the wide-character API
// alone, a clock of the tests' own for the layer's waits, and the folder of the tools they start.

#include "removal/windows/win32calls.h"
#include "support/testfiles.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {

/// The UTF-16 name of the UTF-8 path \p utf8.
inline std::wstring wide(const std::string &utf8)
{
    return fsPath(utf8).wstring();
}

/// A handle of the test's own, closed when it goes.
class Handle
{
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle()
    {
        if (m_handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(m_handle);
        }
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    /// Whether the system gave a handle at all.
    bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    /// The handle itself, still owned here.
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

/// Writes \p bytes to \p path through the wide-character API alone, so that no conversion of the
/// test's own is involved in naming it.
inline void writeWide(const std::wstring &path, std::string_view bytes)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.valid()) << "error " << ::GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(
        ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    ASSERT_EQ(put, bytes.size());
}

/// The bytes of \p path, or a text that says why it cannot be opened.
inline std::string readWide(const std::wstring &path)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        return "<cannot open: error " + std::to_string(::GetLastError()) + ">";
    }
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) {
        bytes.append(chunk, got);
    }
    return bytes;
}

/// Creates \p path and its folder, if need be, holding \p bytes; false when the system cannot.
inline bool createWide(const std::wstring &path, std::string_view bytes)
{
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    if (::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !::CreateDirectoryW(folder.c_str(), nullptr)) {
        return false;
    }
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD put = 0;
    return file.valid() &&
           ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
           put == bytes.size();
}

/// Whether \p path names anything.
inline bool exists(const std::wstring &path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

/// The tests' own clock, in milliseconds: the file layer's waits move it on at once, and no time
/// passes.
inline DWORD g_now = 0;
/// Each wait the file layer made since startTheTestsClock(), in milliseconds.
inline std::vector<DWORD> g_waits;

/// The file layer's wait on the tests' clock.
inline void WINAPI waitOnTheTestsClock(DWORD milliseconds)
{
    g_waits.push_back(milliseconds);
    g_now += milliseconds;
}

/// Sets the tests' clock to 0 and has the file layer wait on it (under a ScopedCalls of its table).
inline void startTheTestsClock()
{
    g_now = 0;
    g_waits.clear();
    win32::systemCalls().sleep = waitOnTheTestsClock;
}

/// A time on the tests' clock that never comes.
constexpr DWORD kNever = INFINITE;

/// \p name in the test program's own folder, where the build puts the tools the tests start.
inline std::wstring besideThisTest(const wchar_t *name)
{
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length < self.size()) {
            self.resize(length);
            break;
        }
        self.resize(self.size() * 2);
    }
    return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

} // namespace korvani::test
