#include "removal/fileio.h"
#include "removal/pageguard.h"
#include "removal/unix/posixcalls.h"

#include <sys/mman.h>

namespace korvani::posix {

namespace {
const MappingCalls kRealMappingCalls{&::mmap, &::munmap};
MappingCalls g_mappingCalls = kRealMappingCalls;
} // namespace

MappingCalls &mappingCalls() noexcept
{
    return g_mappingCalls;
}

const MappingCalls &realMappingCalls() noexcept
{
    return kRealMappingCalls;
}

} // namespace korvani::posix

namespace korvani::fileio {

void MappedFile::release() noexcept
{
    if (m_data == nullptr) {
        return;
    }
    detail::unwatchPages(m_watch);
    posix::mappingCalls().munmap(const_cast<char *>(m_data), m_size);
    m_data = nullptr;
    m_size = 0;
    m_watch = -1;
}

bool MappedFile::broken() const noexcept
{
    return detail::pagesLost(m_watch);
}

MappedFile File::map(std::size_t size) const noexcept
{
    if (size == 0) {
        return {};
    }
    int flags = MAP_PRIVATE;
#if defined(MAP_POPULATE)
    // The whole file is read at once anyway, by several threads: taking every page in now costs
    // a fraction of faulting them in one by one.
    flags |= MAP_POPULATE;
#endif
    void *data =
        posix::mappingCalls().mmap(nullptr, size, PROT_READ, flags, static_cast<int>(m_handle), 0);
    if (data == MAP_FAILED) {
        return {};
    }
#if !defined(MAP_POPULATE)
    ::posix_madvise(data, size, POSIX_MADV_WILLNEED);
#endif
    const int watch = detail::watchPages(data, size);
    if (watch < 0) {
        posix::mappingCalls().munmap(data, size);
        return {};
    }
    return MappedFile(static_cast<const char *>(data), size, watch);
}

} // namespace korvani::fileio
