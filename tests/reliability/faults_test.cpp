// Files that cannot be loaded or outputs that cannot be written, each run through korvani-bench
// and the real file layer: the run must end in the right message and exit code, never hang, and
// leave the chosen file (and whatever stood at the output's name) exactly as it was.

#include "support/childprocess.h"
#include "support/lockholder.h"
#include "support/testfiles.h"
#include "support/writewatch.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

namespace fs = std::filesystem;

// Holds lines the run would delete, so that any save that got through would change the bytes.
constexpr std::string_view kChosenBytes = "Muster eins\r\nzwei\nMUSTER drei\rvier\r\n";
constexpr const char *kSearchText = "muster";

/// A scenario set up in a fresh folder: the path the dialog confirms, the files that must keep
/// their bytes, and what else must hold after the run.
struct Prepared
{
    std::string chosen;
    std::vector<std::pair<std::string, std::string>> unchanged; // path and its bytes
    // Whatever must stay alive during the run (a lock, an fd, a watch), each helper adding its own.
    std::vector<std::shared_ptr<void>> held;
    std::function<void()> verify;
};

struct Fault
{
    const char *name;
    std::function<Prepared(const TempDir &)> prepare;
};

std::string nameOf(const testing::TestParamInfo<Fault> &info)
{
    return info.param.name;
}

// Test listings show the scenario's name rather than the bytes of its functions.
void PrintTo(const Fault &fault, std::ostream *out)
{
    *out << fault.name;
}

// Keeps file descriptors open until the scenario ends.
std::shared_ptr<void> holdDescriptors(std::vector<int> fds)
{
    return std::shared_ptr<std::vector<int>>(new std::vector<int>(std::move(fds)),
                                             [](std::vector<int> *held) {
                                                 for (const int fd : *held) {
                                                     ::close(fd);
                                                 }
                                                 delete held;
                                             });
}

Prepared chosenFile(const TempDir &dir, const char *name = "liste.txt")
{
    Prepared prepared;
    prepared.chosen = dir.file(name);
    writeFile(prepared.chosen, kChosenBytes);
    prepared.unchanged.emplace_back(prepared.chosen, std::string(kChosenBytes));
    return prepared;
}

void verifyAll(const Prepared &prepared)
{
    for (const auto &[path, bytes] : prepared.unchanged) {
        ASSERT_TRUE(fs::is_regular_file(path)) << path;
        EXPECT_EQ(readFile(path), bytes) << path;
    }
    if (prepared.verify) {
        prepared.verify();
    }
}

// Makes the scenario fail if the file at \p path is ever opened for writing during the run, even
// if no byte of it changes.
void watchForWrites(Prepared &prepared, const std::string &path)
{
    auto watch = std::make_shared<WriteWatch>(path);
    prepared.held.push_back(watch);
    prepared.verify = [watch, path, earlier = std::move(prepared.verify)] {
        EXPECT_FALSE(watch->sawAWrite()) << path << " was opened for writing";
        if (earlier) {
            earlier();
        }
    };
}

Prepared linkedToSpecialFile(const TempDir &dir, const char *target)
{
    Prepared prepared;
    prepared.chosen = dir.file("geraet");
    if (::symlink(target, prepared.chosen.c_str()) != 0) {
        throw std::runtime_error("symlink failed");
    }
    return prepared;
}

// ---- The chosen file cannot be loaded: the not-found message, exit 1, no output. ----

class LoadFault : public testing::TestWithParam<Fault>
{
};

TEST_P(LoadFault, EndsNotFoundWithoutOutputAndTouchesNothing)
{
    TempDir dir;
    const Prepared prepared = GetParam().prepare(dir);

    const ChildResult result = runBench(kSearchText, prepared.chosen, memoryCeiling());

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotFound) << result.describe();
    EXPECT_EQ(result.standardError, notFoundLine(prepared.chosen));
    EXPECT_FALSE(exists(prepared.chosen + "2"));
    verifyAll(prepared);
}

const Fault kLoadFaults[] = {
    {"LockedByAnotherProcess",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         prepared.held.push_back(std::make_shared<LockHolder>(prepared.chosen));
         return prepared;
     }},
    {"LockfHeldByAnotherProcess",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         prepared.held.push_back(std::make_shared<LockHolder>(prepared.chosen, LockKind::Lockf));
         return prepared;
     }},
    {"RemovedAfterTheDialog",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         fs::remove(prepared.chosen);
         prepared.unchanged.clear();
         return prepared;
     }},
    {"FolderRemovedAfterTheDialog",
     [](const TempDir &dir) {
         fs::create_directory(dir.file("ordner"));
         Prepared prepared = chosenFile(dir, "ordner/liste.txt");
         fs::remove_all(dir.file("ordner"));
         prepared.unchanged.clear();
         return prepared;
     }},
    {"RenamedAfterTheDialog",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string renamed = dir.file("umbenannt.txt");
         fs::rename(prepared.chosen, renamed);
         prepared.unchanged = {{renamed, std::string(kChosenBytes)}};
         prepared.verify = [renamed] { EXPECT_FALSE(exists(renamed + "2")); };
         return prepared;
     }},
    {"SymlinkLeftDanglingAfterTheDialog",
     [](const TempDir &dir) {
         Prepared prepared;
         prepared.chosen = dir.file("verweis");
         if (::symlink(dir.file("weg.txt").c_str(), prepared.chosen.c_str()) != 0) {
             throw std::runtime_error("symlink failed");
         }
         prepared.verify = [target = dir.file("weg.txt")] { EXPECT_FALSE(exists(target)); };
         return prepared;
     }},
    {"Folder",
     [](const TempDir &dir) {
         Prepared prepared;
         prepared.chosen = dir.file("ordner");
         fs::create_directory(prepared.chosen);
         writeFile(dir.file("ordner/inhalt.txt"), "innen\n");
         prepared.unchanged = {{dir.file("ordner/inhalt.txt"), "innen\n"}};
         return prepared;
     }},
    {"FifoWithoutWriter",
     [](const TempDir &dir) {
         Prepared prepared;
         prepared.chosen = dir.file("fifo");
         if (::mkfifo(prepared.chosen.c_str(), 0644) != 0) {
             throw std::runtime_error("mkfifo failed");
         }
         return prepared;
     }},
    {"FifoWithAWriter",
     [](const TempDir &dir) {
         // A FIFO that another program is writing to: the run must neither block nor read it.
         Prepared prepared;
         prepared.chosen = dir.file("fifo");
         if (::mkfifo(prepared.chosen.c_str(), 0644) != 0) {
             throw std::runtime_error("mkfifo failed");
         }
         const int fd = ::open(prepared.chosen.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
         if (fd < 0 || ::write(fd, "Muster\n", 7) != 7) {
             throw std::runtime_error("cannot feed the fifo");
         }
         prepared.held.push_back(holdDescriptors({fd}));
         prepared.verify = [fd] {
             char waiting[16] = {};
             EXPECT_EQ(::read(fd, waiting, sizeof waiting), 7);
             EXPECT_EQ(std::string_view(waiting, 7), "Muster\n");
         };
         return prepared;
     }},
    {"Socket",
     [](const TempDir &dir) {
         Prepared prepared;
         prepared.chosen = dir.file("sock");
         const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         if (fd < 0 || prepared.chosen.size() >= sizeof address.sun_path) {
             throw std::runtime_error("no socket");
         }
         prepared.chosen.copy(address.sun_path, prepared.chosen.size());
         if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
             ::listen(fd, 1) != 0) {
             throw std::runtime_error("cannot bind the socket");
         }
         prepared.held.push_back(holdDescriptors({fd}));
         return prepared;
     }},
    {"TerminalWithPendingInput",
     [](const TempDir &dir) {
         // A device whose reads can be seen: a line typed at a terminal stays there unless the
         // run reads it.
         const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
         if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
             throw std::runtime_error("no pseudo-terminal");
         }
         const std::string device = ::ptsname(master);
         const int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
         if (slave < 0 || ::write(master, "Muster\n", 7) != 7) {
             throw std::runtime_error("cannot type at the pseudo-terminal");
         }
         Prepared prepared = linkedToSpecialFile(dir, device.c_str());
         prepared.held.push_back(holdDescriptors({master, slave}));
         prepared.verify = [slave] {
             char typed[16] = {};
             EXPECT_EQ(::read(slave, typed, sizeof typed), 7);
             EXPECT_EQ(std::string_view(typed, 7), "Muster\n");
         };
         return prepared;
     }},
    // Devices are reached through links in the scratch folder, so that a run that wrongly got
    // through would write its output there and not into /dev.
    {"EndlessDevice", [](const TempDir &dir) { return linkedToSpecialFile(dir, "/dev/zero"); }},
    {"EmptyDevice", [](const TempDir &dir) { return linkedToSpecialFile(dir, "/dev/null"); }},
    {"FullDevice", [](const TempDir &dir) { return linkedToSpecialFile(dir, "/dev/full"); }},
    {"RandomDevice", [](const TempDir &dir) { return linkedToSpecialFile(dir, "/dev/urandom"); }},
};

INSTANTIATE_TEST_SUITE_P(Reliability, LoadFault, testing::ValuesIn(kLoadFaults), nameOf);

// ---- The output cannot be written: the not-saved message, exit 2, nothing overwritten. ----

class SaveFault : public testing::TestWithParam<Fault>
{
};

TEST_P(SaveFault, EndsNotSavedAndOverwritesNothing)
{
    TempDir dir;
    const Prepared prepared = GetParam().prepare(dir);

    const ChildResult result = runBench(kSearchText, prepared.chosen, memoryCeiling());

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitNotSaved) << result.describe();
    EXPECT_EQ(result.standardError, notSavedLine(prepared.chosen));
    verifyAll(prepared);
}

Prepared outputLinkedTo(const TempDir &dir, const std::string &target)
{
    Prepared prepared = chosenFile(dir);
    const std::string output = prepared.chosen + "2";
    if (::symlink(target.c_str(), output.c_str()) != 0) {
        throw std::runtime_error("symlink failed");
    }
    prepared.verify = [output] { EXPECT_TRUE(fs::is_symlink(output)); };
    watchForWrites(prepared, prepared.chosen);
    return prepared;
}

const Fault kSaveFaults[] = {
    {"EmptyFolderAtTheOutputName",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string output = prepared.chosen + "2";
         fs::create_directory(output);
         prepared.verify = [output] {
             EXPECT_TRUE(fs::is_directory(output));
             EXPECT_TRUE(fs::is_empty(output));
         };
         return prepared;
     }},
    {"FolderWithAFileAtTheOutputName",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         fs::create_directory(prepared.chosen + "2");
         const std::string inside = prepared.chosen + "2/liste.txt";
         writeFile(inside, "innen\n");
         prepared.unchanged.emplace_back(inside, "innen\n");
         return prepared;
     }},
    {"OutputLockedByAnotherProcess",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string output = prepared.chosen + "2";
         writeFile(output, "vorher\r\n");
         prepared.unchanged.emplace_back(output, "vorher\r\n");
         prepared.held.push_back(std::make_shared<LockHolder>(output));
         return prepared;
     }},
    {"OutputRecordLockedByAnotherProcess",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string output = prepared.chosen + "2";
         writeFile(output, "vorher\r\n");
         prepared.unchanged.emplace_back(output, "vorher\r\n");
         prepared.held.push_back(std::make_shared<LockHolder>(output, LockKind::Lockf));
         return prepared;
     }},
    {"OutputIsAHardLinkToTheChosenFile",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string output = prepared.chosen + "2";
         if (::link(prepared.chosen.c_str(), output.c_str()) != 0) {
             throw std::runtime_error("link failed");
         }
         prepared.verify = [output] { EXPECT_EQ(fs::hard_link_count(output), 2u); };
         watchForWrites(prepared, prepared.chosen);
         return prepared;
     }},
    {"OutputIsASymlinkToTheChosenFile",
     [](const TempDir &dir) { return outputLinkedTo(dir, dir.file("liste.txt")); }},
    {"OutputIsARelativeSymlinkToTheChosenFile",
     [](const TempDir &dir) { return outputLinkedTo(dir, "liste.txt"); }},
    {"OutputIsASymlinkToASymlinkToTheChosenFile",
     [](const TempDir &dir) {
         fs::create_symlink("liste.txt", dir.file("zwischen"));
         return outputLinkedTo(dir, "zwischen");
     }},
    {"ChosenPathIsASymlinkAndTheOutputAHardLinkToItsTarget",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir, "echt.txt");
         const std::string target = prepared.chosen;
         prepared.chosen = dir.file("verweis");
         fs::create_symlink(target, prepared.chosen);
         if (::link(target.c_str(), (prepared.chosen + "2").c_str()) != 0) {
             throw std::runtime_error("link failed");
         }
         prepared.verify = [target] { EXPECT_EQ(fs::hard_link_count(target), 2u); };
         watchForWrites(prepared, target);
         return prepared;
     }},
};

INSTANTIATE_TEST_SUITE_P(Reliability, SaveFault, testing::ValuesIn(kSaveFaults), nameOf);

// The same folder and file with nothing in the way: the run gets through, which shows that the
// faults above, not the set-up, stop it.
TEST(NoFault, TheSameRunCompletesAndWritesTheKeptLines)
{
    TempDir dir;
    const Prepared prepared = chosenFile(dir);

    const ChildResult result = runBench(kSearchText, prepared.chosen, memoryCeiling());

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(prepared.chosen + "2"), "zwei\r\nvier\r\n");
    verifyAll(prepared);
}

// ---- Others that hold the files without forbidding the run: it waits for them or goes on. ----

class HeldButFree : public testing::TestWithParam<Fault>
{
};

TEST_P(HeldButFree, TheRunCompletesAndWritesTheKeptLines)
{
    TempDir dir;
    const Prepared prepared = GetParam().prepare(dir);

    const ChildResult result = runBench(kSearchText, prepared.chosen, memoryCeiling());

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(readFile(prepared.chosen + "2"), "zwei\r\nvier\r\n");
    verifyAll(prepared);
}

// A lease the run must wait for: its holder is told to give it back, and does.
Prepared leased(Prepared prepared, const std::string &path, int lease)
{
    auto holder = std::make_shared<LeaseHolder>(path, lease);
    prepared.held.push_back(holder);
    prepared.verify = [holder] { EXPECT_TRUE(holder->wasBroken()); };
    return prepared;
}

const Fault kHeldButFree[] = {
    {"ChosenFileReadLockedByAnotherReader",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         prepared.held.push_back(
             std::make_shared<LockHolder>(prepared.chosen, LockKind::SharedRecordLock));
         return prepared;
     }},
    {"ChosenFileUnderAWriteLease",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string chosen = prepared.chosen;
         return leased(std::move(prepared), chosen, F_WRLCK);
     }},
    {"OutputUnderAReadLease",
     [](const TempDir &dir) {
         Prepared prepared = chosenFile(dir);
         const std::string output = prepared.chosen + "2";
         writeFile(output, "vorher\r\n");
         return leased(std::move(prepared), output, F_RDLCK);
     }},
};

INSTANTIATE_TEST_SUITE_P(Reliability, HeldButFree, testing::ValuesIn(kHeldButFree), nameOf);

} // namespace
} // namespace korvani::test
