#include "removal/fileio.h"

// Windows reads the file with ReadFile and maps nothing. Opened without sharing, the file cannot
// change during a run (and Windows refuses to cut a file that is mapped), so a mapping would
// only save the copy. But a page of a view that a network drive fails to read in raises an
// in-page error in whichever thread touches it, and surviving that means swapping the view for
// zero pages with no moment in which another thread can take the addresses: only placeholders
// (Windows 10 1803 and later) can do that, and Wine refuses them, so that path could not be
// tested where this program is built. A failed ReadFile is a plain load failure.

namespace korvani::fileio {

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
