#pragma once

// The lines a list holds, copied out as strings, so that a test compares them all at once and a
// failure prints every line.

#include "removal/linelist.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvani::test {

/// The lines \p list holds, in order, without their line breaks.
inline std::vector<std::string> linesOf(const TLineList &list)
{
    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < list.Count(); ++i) {
        lines.emplace_back(list.Get(i));
    }
    return lines;
}

} // namespace korvani::test
