#include "removal/fileio.h"
#include "removal/errors.h"
#include "removal/windows/fileparts.h"
#include "removal/windows/win32calls.h"

#include <cstdlib>
#include <string>

// The Win32 file layer's open files: a file loaded, read whole, and the writes of a save. Where a
// save's output goes, and how it takes its name, is the save target's business (savetarget.cpp).

namespace korvani::fileio {

using namespace win32parts;

File::File(std::intptr_t handle, std::string path) noexcept
    : m_handle(handle), m_path(std::move(path))
{
}

File::File(File &&other) noexcept
    : m_handle(other.m_handle), m_path(std::move(other.m_path)), m_replacing(other.m_replacing),
      m_temporary(std::move(other.m_temporary)), m_replaced(other.m_replaced),
      m_inPlace(other.m_inPlace)
{
    other.m_handle = kNoHandle;
    other.m_replacing = false;
    other.m_temporary.clear();
    other.m_replaced = kNoHandle;
    other.m_inPlace = false;
}

File::~File()
{
    if (m_handle != kNoHandle) {
        // Only paths that have failed already get here: whatever the close says changes nothing.
        win32::systemCalls().closeHandle(handleOf(m_handle));
    }
    discardTemporary();
    if (m_replaced != kNoHandle) {
        ::CloseHandle(handleOf(m_replaced));
    }
}

File File::openForLoad(const std::string &path)
{
    const std::wstring wide = widePath<OpenError>(path);
    // No sharing at all: the open fails while another program keeps the file open, and no other
    // program can open it until the load has closed it.
    DWORD error = NO_ERROR;
    const HANDLE handle = openUnshared(wide, GENERIC_READ, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, error);
    if (handle == INVALID_HANDLE_VALUE) {
        throw OpenError(path, openFailureText(error), systemError(static_cast<int>(error)));
    }
    File file(reinterpret_cast<std::intptr_t>(handle), path);
    if (const std::string problem = notADiskFile(handle); !problem.empty()) {
        throw OpenError(path, problem);
    }
    return file;
}

std::uint64_t File::sizeHint() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(m_handle), &size) || size.QuadPart < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

FileIdentity File::identity() const
{
    return identityOf(handleOf(m_handle));
}

FileStamp File::stamp() const
{
    return stampOf(handleOf(m_handle));
}

std::size_t File::read(char *data, std::size_t size)
{
    const auto request = static_cast<DWORD>(std::min(size, kMaxRequest));
    DWORD got = 0;
    if (!win32::systemCalls().readFile(handleOf(m_handle), data, request, &got, nullptr)) {
        const DWORD error = ::GetLastError();
        throw OpenError(m_path, "read failed: " + errorText(error),
                        systemError(static_cast<int>(error)));
    }
    return got;
}

void File::writeAll(const char *data, std::size_t size)
{
    while (size > 0) {
        const auto request = static_cast<DWORD>(std::min(size, kMaxRequest));
        DWORD put = 0;
        if (!win32::systemCalls().writeFile(handleOf(m_handle), data, request, &put, nullptr)) {
            const DWORD error = ::GetLastError();
            throw WriteError("cannot write \"" + m_path + "\": " + errorText(error),
                             systemError(static_cast<int>(error)));
        }
        if (put == 0) {
            throw WriteError("cannot write \"" + m_path + "\": no progress");
        }
        data += put;
        size -= put;
    }
}

void File::startWriteBack(std::uint64_t, std::uint64_t) const noexcept
{
    // The cache manager's lazy writer already writes a file out as it grows.
}

char *allocateLargeBuffer(std::size_t size) noexcept
{
    // Large pages on Windows need a privilege that ordinary users lack; plain memory it is.
    return static_cast<char *>(std::malloc(size == 0 ? 1 : size));
}

void ignoreFileSizeSignal() noexcept
{
    // Windows ends no process for writing past a size limit; the write fails by itself.
}

} // namespace korvani::fileio
