#pragma once

// The command line the benchmark runners share: [--match-case] TEXT PATH.

#include <cstring>
#include <optional>

namespace korvani::bench {

struct BenchArguments
{
    bool matchCase = false;
    const char *text = nullptr;
    const char *path = nullptr;
};

/// The arguments of argv, or nothing when they do not have the form [--match-case] TEXT PATH.
inline std::optional<BenchArguments> parseBenchArguments(int argc, char **argv)
{
    BenchArguments arguments;
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "--match-case") == 0) {
        arguments.matchCase = true;
        ++next;
    }
    if (argc - next != 2) {
        return std::nullopt;
    }
    arguments.text = argv[next];
    arguments.path = argv[next + 1];
    return arguments;
}

} // namespace korvani::bench
