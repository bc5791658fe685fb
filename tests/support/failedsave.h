#pragma once

// The end that every failing save must come to on both platforms, whichever call failed: a write
// failure, the earlier output byte for byte as it was, and nothing beside it. The failing calls
// are the caller's to install, through its platform's call table.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "support/testfiles.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {

/// Saves the lines of \p text over an earlier output in a fresh folder, with the caller's failing
/// calls in place: the save must be a write failure that keeps the earlier output and leaves
/// nothing beside it.
inline void expectAFailedSaveKeepsTheEarlierOutput(std::string_view text = "abcdefghij\n")
{
    TempDir dir;
    const std::string earlier = "old content";
    writeFile(dir.file("out"), earlier);
    TLineList list;
    list.setText(text);
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    EXPECT_EQ(readFile(dir.file("out")), earlier);
    EXPECT_EQ(namesIn(dir.folder()), std::vector<std::string>{"out"});
}

} // namespace korvani::test
