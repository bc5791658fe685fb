#include "removal/fileio.h"

#include <utility>

// What a mapping is on every platform; mapping and unmapping are the platform's own.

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

} // namespace korvani::fileio
