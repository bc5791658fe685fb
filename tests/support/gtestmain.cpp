// The main function of the GoogleTest programs: GoogleTest's own, with the watchdog installed.

#include "support/watchdog.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    korvani::test::installWatchdog();
    return RUN_ALL_TESTS();
}
