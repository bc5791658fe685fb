#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvani::test {

/// The bytes written as hex pairs separated by blanks, "61 0D 0A"; "" gives no bytes.
inline std::string hex(std::string_view pairs)
{
    std::string bytes;
    std::istringstream in{std::string(pairs)};
    std::string pair;
    while (in >> pair) {
        bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
    }
    return bytes;
}

/// Lines written as hex pairs, entries separated by ';' and "empty" for an empty line, as in
/// "61 62; empty; 63"; "" gives no lines.
inline std::vector<std::string> hexLines(std::string_view entries)
{
    std::vector<std::string> lines;
    if (entries.empty()) {
        return lines;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = entries.find(';', start);
        std::string entry(entries.substr(start, end - start));
        lines.push_back(entry.find("empty") != std::string::npos ? std::string() : hex(entry));
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

} // namespace korvani::test
