#pragma once

// Qt's strings from the UTF-8 texts, paths and messages that the engine and the shared library
// hand out as byte views.

#include <QString>

#include <string_view>

namespace korvani {

/// \p text, UTF-8 of any length, as a QString.
inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace korvani
