#pragma once

// The scenarios both file layers share, each platform installing its own calls through its call
// table first: a failing save keeps the earlier output and leaves nothing beside it, a failing
// load keeps the list, and a file read and written in small pieces arrives whole.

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

/// Loads the file of \p content into a list that holds one line, with the caller's failing
/// calls in place: the load must be an open failure that leaves the list as it was.
inline void expectAFailedLoadKeepsTheList(std::string_view content = "x\n")
{
    TempDir dir;
    writeFile(dir.file("liste.txt"), content);
    TLineList list;
    list.setText("bleibt");
    EXPECT_THROW(list.LoadFromFile(dir.file("liste.txt")), OpenError);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(0), "bleibt");
}

/// Loads a file of every kind of line break and saves it again, with the caller's calls that
/// read and write in small pieces in place: every byte must arrive, in order.
inline void expectALoadAndSaveInPiecesArriveWhole()
{
    TempDir dir;
    writeFile(dir.file("in"), "alpha\nbeta\rgamma\r\ndelta");
    TLineList list;
    list.LoadFromFile(dir.file("in"));
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(readFile(dir.file("out")), "alpha\r\nbeta\r\ngamma\r\ndelta\r\n");
}

} // namespace korvani::test
