#include "fileio.h"

#include <utility>

// Windows reads the file with ReadFile: opened without sharing, it cannot change during a run,
// and a mapped page that a network drive fails to read in would raise an in-page error in
// whichever thread touches it. Nothing is ever mapped here, so the load always reads.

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
