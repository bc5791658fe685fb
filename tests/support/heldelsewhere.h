#pragma once

// The scenario both file layers share for a file that another program holds (a lock on POSIX,
// an open handle on Windows): the load and the save refuse it and change nothing, and once it is
// let go of both work. How the file is held, and what else a refusal must show, is the caller's.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "support/listlines.h"
#include "support/testfiles.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {

/// Loads a chosen file and saves over an output in a fresh folder, first while \p hold(path) (an
/// object that holds the file while it lives) holds the chosen file, then while it holds the
/// output. The load is refused with OpenError, the list keeping its lines, when \p loadStops, and
/// goes on otherwise; the save is always refused with CreateError, the output keeping its bytes.
/// \p afterRefusal() runs after each refused call. Once let go of, the file loads and saves.
template <class Hold, class Check>
void expectAFileHeldElsewhere(Hold hold, bool loadStops, Check afterRefusal)
{
    TempDir dir;
    const std::string input = dir.file("in.txt");
    const std::string output = dir.file("out.txt");
    writeFile(input, "a\n");
    writeFile(output, "precious");

    TLineList list;
    list.setText("kept\n");
    {
        const auto holder = hold(input);
        if (loadStops) {
            EXPECT_THROW(list.LoadFromFile(input), OpenError);
            EXPECT_EQ(linesOf(list), std::vector<std::string>{"kept"});
            afterRefusal();
        } else {
            list.LoadFromFile(input);
            EXPECT_EQ(linesOf(list), std::vector<std::string>{"a"});
        }
    }
    list.LoadFromFile(input);
    {
        const auto holder = hold(output);
        EXPECT_THROW(list.SaveToFile(output), CreateError);
        afterRefusal();
    }
    // Read once it is let go of: a program that holds it may share it with no reader either.
    EXPECT_EQ(readFile(output), "precious");
    list.SaveToFile(output);
    EXPECT_EQ(readFile(output), "a\r\n");
}

} // namespace korvani::test
