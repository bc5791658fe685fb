#include "fileio.h"

#include <utility>

// Windows reads the file with ReadFile and maps nothing. Opened without sharing, the file cannot
// change during a run (and Windows refuses to cut a file that is mapped), so a mapping would
// only save the copy. But a page of a view that a network drive fails to read in raises an
// in-page error in whichever thread touches it, and surviving that means swapping the view for
// zero pages with no moment in which another thread can take the addresses: only placeholders
// (Windows 10 1803 and later) can do that, and Wine refuses them, so that path could not be
// tested where this program is built. A failed ReadFile is a plain load failure.

namespace korvani::fileio {

MappedFile::MappedFile(const char *data, std::size_t size, int watch) noexcept
    : m_data(data), m_size(size), m_watch(watch)
{
}

MappedFile::MappedFile(MappedFile &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_watch(std::exchange(other.m_watch, -1))
{
}

MappedFile &MappedFile::operator=(MappedFile &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_watch = std::exchange(other.m_watch, -1);
    }
    return *this;
}

MappedFile::~MappedFile()
{
    release();
}

void MappedFile::release() noexcept
{
    m_data = nullptr;
    m_size = 0;
    m_watch = -1;
}

bool MappedFile::broken() const noexcept
{
    return false;
}

MappedFile File::map(std::size_t) const noexcept
{
    return {};
}

} // namespace korvani::fileio
