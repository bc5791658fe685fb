#pragma once

// A watchdog for GoogleTest programs: every test gets a time limit, and a test that runs past it
// (a deadlock, a wait that never ends) ends the whole program at once, failed, after its full name
// has gone to standard error. The limit is far above what any test needs, so it never stands in
// for a check; it only turns a hang into a failure that names itself within seconds.

#include <chrono>

namespace korvani::test {

/// The limit each test gets unless KORVANI_TEST_LIMIT (whole seconds) says otherwise.
inline constexpr std::chrono::seconds kTestLimit{30};

/// The exit code of a program the watchdog ends.
inline constexpr int kHungExitCode = 124;

/// Adds the watchdog to GoogleTest's listeners; call once, after InitGoogleTest and before
/// RUN_ALL_TESTS. From the start of the run, each test, and each stretch between two tests, may
/// take \p limit (or KORVANI_TEST_LIMIT seconds, when that is set to a positive number); past it,
/// the program writes "watchdog: NAME ..." to standard error and ends with kHungExitCode, without
/// running destructors or handlers that a hung thread could block.
void installWatchdog(std::chrono::seconds limit = kTestLimit);

} // namespace korvani::test
