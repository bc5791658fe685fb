#pragma once

// Sample files of many lines for the tests that run korvani-bench on them, with the output a run
// must make of each: every kept line in order, ended with CR LF whatever ended it before.

#include <string>
#include <string_view>

namespace korvani::test {

/// A sample file's bytes and the output of a run over it.
struct Sample
{
    std::string input;
    std::string expected;
};

/// One line of a sample: its text, the break that ends it in the file, and whether the run
/// deletes it (its text holds the search text).
struct SampleLine
{
    std::string text;
    std::string_view ending;
    bool deleted;
};

/// A sample of \p lines lines, line i being \p lineAt(i).
template <class LineAt> Sample sampleOfLines(int lines, LineAt lineAt)
{
    Sample sample;
    for (int i = 0; i < lines; ++i) {
        const SampleLine line = lineAt(i);
        sample.input += line.text;
        sample.input += line.ending;
        if (!line.deleted) {
            sample.expected += line.text;
            sample.expected += "\r\n";
        }
    }
    return sample;
}

} // namespace korvani::test
