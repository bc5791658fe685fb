#include "common/statustext.h"

namespace korvani {

bool StatusText::set(std::string_view utf8)
{
    // While a text is pending nothing but the text can change, and the run sets a new one for
    // every line: comparing first would only double the cost.
    if (m_pending) {
        m_text.assign(utf8);
        return false;
    }
    if (utf8 == m_text) {
        return false;
    }
    m_text.assign(utf8);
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
