#pragma once

// The save's own close reporting a write-back error, as network and FUSE file systems do, on
// both platforms: the fake close is the caller's, the save and what must follow are shared here.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

namespace korvani::test {

/// Saves a few lines and an empty list, with \p installFailingClose() having made every close
/// fail after closing and count itself in \p closes: each save must be a write failure, close
/// its file exactly once, and put nothing in place of the earlier output, nor leave anything
/// beside it.
template <class Install>
void expectAnErrorAtCloseIsAWriteFailure(Install installFailingClose, int &closes)
{
    for (const char *text : {"abc\nd\n", ""}) {
        installFailingClose();
        closes = 0;
        TempDir dir;
        writeFile(dir.file("out"), "earlier");
        TLineList list;
        list.setText(text);
        EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError) << '"' << text << '"';
        EXPECT_EQ(closes, 1) << '"' << text << '"';
        EXPECT_EQ(readFile(dir.file("out")), "earlier");
        EXPECT_EQ(namesIn(dir.folder()), std::vector<std::string>{"out"});
    }
}

} // namespace korvani::test
