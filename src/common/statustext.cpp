#include "statustext.h"

namespace korvani {

bool StatusText::set(std::string_view utf8)
{
    if (utf8 == m_text) {
        return false;
    }
    m_text.assign(utf8);
    if (m_pending) {
        return false;
    }
    m_pending = true;
    return true;
}

void StatusText::painted(bool forced)
{
    m_pending = false;
    if (!forced) {
        m_pacer.restart();
    }
}

} // namespace korvani
