// What a save over an earlier output keeps of it: its owner and group, its permission bits but
// never a set-user-ID, set-group-ID or sticky bit, its POSIX ACL with the mask, and its user.*
// attributes; and where the new file could not carry them (another user's file that this user
// may write but not own), the earlier output is written in place instead. korvani-bench runs as
// root and, in a child that gives up root's rights, as another user, on each kind of file system
// a test can make.

#include "support/childprocess.h"
#include "support/samplefile.h"
#include "support/scratchdisk.h"
#include "support/testfiles.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvani::test {
namespace {

constexpr const char *kSearchText = "muster";
constexpr const char *kSetAcl = "/usr/bin/setfacl";

// The user the child becomes, and another user and a group that own files there.
constexpr uid_t kUser = 12345;
constexpr uid_t kOtherUser = 12346;
constexpr gid_t kOtherGroup = 12347;
constexpr gid_t kSharedGroup = 12348; // one of kUser's supplementary groups

SampleLine shortLine(int i)
{
    if (i % 50 == 7) {
        return {"ein Muster", "\n", true};
    }
    return {"Zeile " + std::to_string(i), "\n", false};
}

enum class Runner {
    Root,
    User, // kUser, with kSharedGroup among its groups
};

enum class Way {
    Replaced, // a new file took the name
    InPlace,  // the earlier output itself was written over
};

struct MetadataCase
{
    const char *name;
    Runner runner;
    // The earlier output.
    uid_t owner;
    gid_t group;
    mode_t mode;
    const char *acl; // setfacl -m entries, or nullptr for none
    bool attributes; // user.* attributes
    bool secondName; // a hard link beside it
    // Its folder.
    uid_t folderOwner;
    mode_t folderMode;
    // What the save must give.
    Way way;
    mode_t modeAfter;
};

void PrintTo(const MetadataCase &param, std::ostream *out)
{
    *out << param.name;
}

using MetadataParam = std::tuple<DiskKind, MetadataCase>;

// The value of the extended attribute \p name of \p path, or nothing when it has none.
std::optional<std::string> attributeOf(const std::string &path, const char *name)
{
    std::string value(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) {
        if (errno == ENODATA) {
            return std::nullopt;
        }
        throw std::runtime_error("cannot read " + std::string(name) + " of " + path);
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// The user.* attributes of \p path with their values.
std::map<std::string, std::string> userAttributesOf(const std::string &path)
{
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size < 0) {
        throw std::runtime_error("cannot list the attributes of " + path);
    }
    names.resize(static_cast<std::size_t>(size));
    std::map<std::string, std::string> attributes;
    for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
        const std::string name = names.c_str() + at;
        if (name.rfind("user.", 0) == 0) {
            attributes[name] = attributeOf(path, name.c_str()).value_or("");
        }
    }
    return attributes;
}

struct stat statOf(const std::string &path)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path);
    }
    return info;
}

void chownOrThrow(const std::string &path, uid_t owner, gid_t group)
{
    if (::lchown(path.c_str(), owner, group) != 0) {
        throw std::runtime_error("cannot chown " + path);
    }
}

void chmodOrThrow(const std::string &path, mode_t mode)
{
    if (::chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot chmod " + path);
    }
}

class SavedOver : public testing::TestWithParam<MetadataParam>
{
};

TEST_P(SavedOver, KeepsAllButSetIdBits)
{
    const auto &[kind, param] = GetParam();
    requireDisk(kind);
    requireTools({kSetAcl});
    TempDir dir;
    const std::uint64_t mebibytes = kind == DiskKind::Xfs ? 320 : 64; // xfs takes no less
    const ScratchDisk disk(kind, dir.file("disk"), mebibytes << 20);
    const std::string folder = disk.root() + "/ordner";
    makeFolder(folder);
    chownOrThrow(folder, param.folderOwner, param.folderOwner);
    chmodOrThrow(folder, param.folderMode);
    const std::string chosen = folder + "/liste.txt";
    const std::string output = chosen + "2";
    const Sample sample = sampleOfLines(2000, shortLine);
    writeFile(chosen, sample.input);
    const std::string earlier(30000, 'E');
    writeFile(output, earlier);
    chownOrThrow(output, param.owner, param.group);
    chmodOrThrow(output, param.mode);
    if (param.acl != nullptr) {
        const ChildResult set = runChild({kSetAcl, "-m", param.acl, output});
        ASSERT_TRUE(set.exited && set.exitCode == 0) << set.describe();
    }
    if (param.attributes) {
        for (const auto &[name, value] : {std::pair{"user.korvani.notiz", "von Hand"},
                                          std::pair{"user.xdg.origin.url", "file:///daten"}}) {
            ASSERT_EQ(::lsetxattr(output.c_str(), name, value, std::strlen(value), 0), 0)
                << name << ": " << std::strerror(errno);
        }
    }
    std::vector<std::string> names{"liste.txt", "liste.txt2"};
    if (param.secondName) {
        ASSERT_EQ(::link(output.c_str(), (folder + "/zweiter Name").c_str()), 0);
        names.push_back("zweiter Name");
    }
    const struct stat before = statOf(output);
    const std::optional<std::string> aclBefore = attributeOf(output, "system.posix_acl_access");
    ASSERT_EQ(aclBefore.has_value(), param.acl != nullptr);
    const std::map<std::string, std::string> attributesBefore = userAttributesOf(output);
    ASSERT_EQ(attributesBefore.size(), param.attributes ? 2U : 0U);

    ChildLimits limits = memoryCeiling();
    if (param.runner == Runner::User) {
        limits.user = ChildUser{kUser, kUser, {kUser, kSharedGroup}};
    }
    const ChildResult result = runBench(kSearchText, chosen, limits);

    ASSERT_TRUE(result.exited) << result.describe();
    EXPECT_EQ(result.exitCode, kExitCompleted) << result.describe();
    EXPECT_EQ(readFile(output), sample.expected);
    EXPECT_EQ(namesIn(folder), names);
    const struct stat after = statOf(output);
    EXPECT_EQ(after.st_ino == before.st_ino, param.way == Way::InPlace)
        << (param.way == Way::InPlace ? "a new file took the name" : "written in place");
    EXPECT_EQ(after.st_uid, before.st_uid) << "the owner";
    EXPECT_EQ(after.st_gid, before.st_gid) << "the group";
    EXPECT_EQ(after.st_mode & 07777, param.modeAfter)
        << std::oct << "mode " << (after.st_mode & 07777) << " over " << (before.st_mode & 07777);
    EXPECT_EQ(attributeOf(output, "system.posix_acl_access"), aclBefore) << "the ACL";
    EXPECT_EQ(userAttributesOf(output), attributesBefore);
}

const MetadataCase kMetadataCases[] = {
    // Root's own plain output: what a save has always kept.
    {"RootOverItsOwnOutput", Runner::Root, 0, 0, 0640, nullptr, false, false, 0, 0755,
     Way::Replaced, 0640},
    {"RootOverAnotherUsersOutput", Runner::Root, kOtherUser, kOtherGroup, 0640, nullptr, false,
     false, 0, 0755, Way::Replaced, 0640},
    // Bytes from the chosen file must never become a set-ID program of root's or anyone's.
    {"RootOverASetIdOutput", Runner::Root, kOtherUser, kOtherGroup, 06755, nullptr, false, false, 0,
     0755, Way::Replaced, 0755},
    {"RootOverAStickyOutput", Runner::Root, 0, 0, 01777, nullptr, false, false, 0, 0755,
     Way::Replaced, 0777},
    // The mask stays rw-, so the owning group gains no write through the group bits.
    {"RootOverAnOutputWithAnAcl", Runner::Root, kOtherUser, kOtherGroup, 0640,
     "user:12345:rw-,group::r--,mask::rw-", false, false, 0, 0755, Way::Replaced, 0660},
    {"RootOverAnOutputWithAttributes", Runner::Root, kOtherUser, kOtherGroup, 0644, nullptr, true,
     false, 0, 0755, Way::Replaced, 0644},
    // Written in place through a name the user set up: the set-ID bits go there too, which the
    // system itself leaves on a file that root writes.
    {"RootInPlaceOverASetIdOutput", Runner::Root, kOtherUser, kOtherGroup, 06755, nullptr, false,
     true, 0, 0755, Way::InPlace, 0755},
    {"UserOverItsOwnOutputInAnotherOfItsGroups", Runner::User, kUser, kSharedGroup, 0640, nullptr,
     false, false, kUser, 0755, Way::Replaced, 0640},
    {"UserOverItsOwnSetIdOutput", Runner::User, kUser, kUser, 04755, nullptr, false, false, kUser,
     0755, Way::Replaced, 0755},
    {"UserOverItsOwnOutputWithAnAclAndAttributes", Runner::User, kUser, kUser, 0600,
     "user:12346:rw-,group::r--,mask::rw-", true, false, kUser, 0755, Way::Replaced, 0660},
    // A shared folder: the user may write the other user's output but could not give a new file
    // that owner, so the output is written in place and stays the other user's.
    {"UserOverAnotherUsersWritableOutput", Runner::User, kOtherUser, kOtherGroup, 0666, nullptr,
     false, false, 0, 0777, Way::InPlace, 0666},
};

INSTANTIATE_TEST_SUITE_P(Metadata, SavedOver,
                         testing::Combine(testing::Values(DiskKind::Tmpfs, DiskKind::Ext4,
                                                          DiskKind::Xfs),
                                          testing::ValuesIn(kMetadataCases)),
                         [](const testing::TestParamInfo<MetadataParam> &row) {
                             return std::string(nameOf(std::get<0>(row.param))) + "_" +
                                    std::get<1>(row.param).name;
                         });

} // namespace
} // namespace korvani::test
