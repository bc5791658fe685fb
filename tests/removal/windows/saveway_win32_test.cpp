// The way a save takes, decided before the new output has a name: a new output beside the name
// that carries the earlier one's owner, DACL and attributes and is flushed before it takes the
// name, or the earlier output written over in place, cut and flushed; the room reserved before
// the first byte; and which reparse points count as links the user made.

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/windows/filetest.h"
#include "removal/windows/win32calls.h"
#include "support/scopedcalls.h"
#include "support/testfiles.h"

#include <sddl.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace korvani {
namespace {

using test::Handle;
using test::wide;

// The file id of \p path, which a replace changes and a write in place keeps.
std::uint64_t fileIdOf(const std::string &path)
{
    const Handle file(::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !::GetFileInformationByHandle(file.get(), &info)) {
        ADD_FAILURE() << "cannot read the file id of " << path << ": error " << ::GetLastError();
        return 0;
    }
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// What stands at the output's name before the save.
enum class Earlier {
    None,       ///< nothing: the save makes the output
    Plain,      ///< an earlier output, which a new one replaces
    HardLinked, ///< an earlier output with a second name, written in place
};

const char *const kEarlierContent = "earlier output, longer than the new one";

// The output "out" in \p dir as \p earlier says, and the names the folder then holds.
std::vector<std::string> makeEarlier(const test::TempDir &dir, Earlier earlier)
{
    if (earlier == Earlier::None) {
        return {};
    }
    test::writeFile(dir.file("out"), kEarlierContent);
    if (earlier == Earlier::Plain) {
        return {"out"};
    }
    EXPECT_TRUE(::CreateHardLinkW(wide(dir.file("second name")).c_str(),
                                  wide(dir.file("out")).c_str(), nullptr))
        << "error " << ::GetLastError();
    return {"out", "second name"};
}

// ---- The order of the calls: the data on the disk before the name shows it ----

// Each call that moves the output's data on its way, with the handle it went to as a letter in
// the order the handles first appeared.
std::vector<std::string> g_calls;
std::map<HANDLE, char> g_letters;

void logCall(const char *call, HANDLE file)
{
    const auto [at, added] = g_letters.emplace(file, static_cast<char>('A' + g_letters.size()));
    const std::string entry = std::string(call) + " " + at->second;
    // One entry for a run of writes.
    if (g_calls.empty() || g_calls.back() != entry || entry.rfind("write", 0) != 0) {
        g_calls.push_back(entry);
    }
}

BOOL WINAPI loggedWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED overlapped)
{
    logCall("write", file);
    return win32::realSystemCalls().writeFile(file, data, size, put, overlapped);
}

BOOL WINAPI loggedFlush(HANDLE file)
{
    logCall("flush", file);
    return win32::realSystemCalls().flushFileBuffers(file);
}

BOOL WINAPI loggedCut(HANDLE file)
{
    logCall("cut", file);
    return win32::realSystemCalls().setEndOfFile(file);
}

BOOL WINAPI loggedClose(HANDLE file)
{
    logCall("close", file);
    return win32::realSystemCalls().closeHandle(file);
}

BOOL WINAPI loggedMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    g_calls.emplace_back("move");
    return win32::realSystemCalls().moveFileExW(from, to, flags);
}

struct OrderCase
{
    const char *label;
    Earlier earlier;
    std::vector<std::string> calls;
};

void PrintTo(const OrderCase &order, std::ostream *out)
{
    *out << order.label;
}

class CallOrder : public ::testing::TestWithParam<OrderCase>
{
};

TEST_P(CallOrder, TheOutputIsFlushedBeforeItTakesTheNameOrIsLetGo)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().writeFile = loggedWrite;
    win32::systemCalls().flushFileBuffers = loggedFlush;
    win32::systemCalls().setEndOfFile = loggedCut;
    win32::systemCalls().closeHandle = loggedClose;
    win32::systemCalls().moveFileExW = loggedMove;
    g_calls.clear();
    g_letters.clear();
    test::TempDir dir;
    const std::vector<std::string> names = makeEarlier(dir, GetParam().earlier);
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(g_calls, GetParam().calls);
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), names.empty() ? std::vector<std::string>{"out"} : names);
}

INSTANTIATE_TEST_SUITE_P(
    Durable, CallOrder,
    ::testing::Values(
        OrderCase{"NewOutput", Earlier::None, {"write A", "flush A", "close A", "move"}},
        OrderCase{"Replacing", Earlier::Plain, {"write A", "flush A", "close A", "move"}},
        // Cut where the new content ends, so that nothing of the longer earlier one is left.
        OrderCase{"InPlace", Earlier::HardLinked, {"write A", "cut A", "flush A", "close A"}}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- A flush that fails ----

DWORD g_flushError = NO_ERROR;

BOOL WINAPI failingFlush(HANDLE)
{
    ::SetLastError(g_flushError);
    return FALSE;
}

struct FlushCase
{
    const char *label;
    Earlier earlier;
    DWORD error;
    bool saved; // else a write failure
};

void PrintTo(const FlushCase &flush, std::ostream *out)
{
    *out << flush.label;
}

class FailingFlush : public ::testing::TestWithParam<FlushCase>
{
};

// A flush that fails is a failed save: the earlier output stays, or none, and nothing is left
// beside it. Only a file system that has no flush at all, and says so, lets the save go on.
TEST_P(FailingFlush, IsAWriteFailureThatLeavesTheEarlierOutputAndNothingBeside)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().flushFileBuffers = failingFlush;
    g_flushError = GetParam().error;
    test::TempDir dir;
    const std::vector<std::string> names = makeEarlier(dir, GetParam().earlier);
    TLineList list;
    list.setText("neu\n");
    if (GetParam().saved) {
        list.SaveToFile(dir.file("out"));
        EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
        EXPECT_EQ(test::namesIn(dir.folder()),
                  names.empty() ? std::vector<std::string>{"out"} : names);
        return;
    }
    EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
    EXPECT_EQ(test::namesIn(dir.folder()), names);
    if (GetParam().earlier == Earlier::Plain) {
        EXPECT_EQ(test::readFile(dir.file("out")), kEarlierContent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Durable, FailingFlush,
    ::testing::Values(FlushCase{"NewOutput", Earlier::None, ERROR_IO_DEVICE, false},
                      FlushCase{"Replacing", Earlier::Plain, ERROR_IO_DEVICE, false},
                      FlushCase{"ReplacingOnAFullDisk", Earlier::Plain, ERROR_DISK_FULL, false},
                      FlushCase{"InPlace", Earlier::HardLinked, ERROR_IO_DEVICE, false},
                      FlushCase{"NotOffered", Earlier::Plain, ERROR_INVALID_FUNCTION, true}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- The room, reserved before the first byte ----

// A disk with g_room bytes left, as the allocations find it, and g_roomSaid as the folder's free
// space says.
std::uint64_t g_room = 0;
std::uint64_t g_roomSaid = 0;

BOOL WINAPI diskAllocation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    if (kind != FileAllocationInfo) {
        return win32::realSystemCalls().setFileInformationByHandle(file, kind, info, size);
    }
    LARGE_INTEGER length{};
    ::GetFileSizeEx(file, &length);
    const auto wanted =
        static_cast<const FILE_ALLOCATION_INFO *>(info)->AllocationSize.QuadPart - length.QuadPart;
    if (wanted > 0 && static_cast<std::uint64_t>(wanted) > g_room) {
        ::SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return TRUE;
}

BOOL WINAPI diskFreeSpace(LPCWSTR, PULARGE_INTEGER freeForCaller, PULARGE_INTEGER total,
                          PULARGE_INTEGER free)
{
    for (PULARGE_INTEGER room : {freeForCaller, free}) {
        if (room != nullptr) {
            room->QuadPart = g_roomSaid;
        }
    }
    if (total != nullptr) {
        total->QuadPart = 1u << 30;
    }
    return TRUE;
}

int g_newFiles = 0;

HANDLE WINAPI countedNewFiles(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile)
{
    g_newFiles += disposition == CREATE_NEW ? 1 : 0;
    return win32::realSystemCalls().createFileW(name, access, share, security, disposition, flags,
                                                templateFile);
}

enum class Way {
    Replaced, ///< a new file took the name
    InPlace,  ///< the earlier output was written over
    Refused,  ///< a write failure, with nothing changed
};

struct RoomCase
{
    const char *label;
    Earlier earlier;
    std::uint64_t roomSaid;
    std::uint64_t room;
    Way way;
    bool newFileMade; // false: no name was ever given to a new file
};

void PrintTo(const RoomCase &room, std::ostream *out)
{
    *out << room.label;
}

class Room : public ::testing::TestWithParam<RoomCase>
{
};

// The earlier output holds 39 bytes, the new one 60.
TEST_P(Room, ASaveThatCannotFitChangesNothingAndOneThatFitsOnlyInPlaceIsWrittenThere)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().setFileInformationByHandle = diskAllocation;
    win32::systemCalls().getDiskFreeSpaceExW = diskFreeSpace;
    win32::systemCalls().createFileW = countedNewFiles;
    g_newFiles = 0;
    g_room = GetParam().room;
    g_roomSaid = GetParam().roomSaid;
    test::TempDir dir;
    const std::vector<std::string> names = makeEarlier(dir, GetParam().earlier);
    const std::uint64_t before = names.empty() ? 0 : fileIdOf(dir.file("out"));
    const std::string line(58, 'n');
    TLineList list;
    list.setText(line);
    if (GetParam().way == Way::Refused) {
        EXPECT_THROW(list.SaveToFile(dir.file("out")), WriteError);
        EXPECT_EQ(g_newFiles, GetParam().newFileMade ? 1 : 0);
        EXPECT_EQ(test::namesIn(dir.folder()), names);
        if (!names.empty()) {
            EXPECT_EQ(test::readFile(dir.file("out")), kEarlierContent);
        }
        return;
    }
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(g_newFiles, GetParam().newFileMade ? 1 : 0);
    EXPECT_EQ(test::readFile(dir.file("out")), line + "\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), names.empty() ? std::vector<std::string>{"out"} : names);
    if (!names.empty()) {
        EXPECT_EQ(fileIdOf(dir.file("out")) == before, GetParam().way == Way::InPlace);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reserved, Room,
    ::testing::Values(RoomCase{"ForBoth", Earlier::Plain, 1000, 1000, Way::Replaced, true},
                      RoomCase{"ForOneOnly", Earlier::Plain, 30, 30, Way::InPlace, false},
                      // The folder's free space promised more than the disk then gave.
                      RoomCase{"ForOneOnlyFoundLate", Earlier::Plain, 1000, 30, Way::InPlace, true},
                      RoomCase{"NotEvenInPlace", Earlier::Plain, 10, 10, Way::Refused, false},
                      RoomCase{"NotEvenInPlaceFoundLate", Earlier::Plain, 1000, 10, Way::Refused,
                               true},
                      RoomCase{"InPlaceForALink", Earlier::HardLinked, 10, 10, Way::Refused, false},
                      RoomCase{"NoneForANewOutput", Earlier::None, 1000, 10, Way::Refused, true}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- What a new output carries of the earlier one ----

// The earlier output's attributes as the file layer reads them, with g_moreAttributes added and
// g_fewerAttributes taken away for those that Wine does not keep.
DWORD g_moreAttributes = 0;
DWORD g_fewerAttributes = 0;
std::vector<DWORD> g_attributesGiven;

BOOL WINAPI moreAttributes(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info)
{
    const BOOL ok = win32::realSystemCalls().getFileInformationByHandle(file, info);
    info->dwFileAttributes = (info->dwFileAttributes | g_moreAttributes) & ~g_fewerAttributes;
    return ok;
}

BOOL WINAPI recordedAttributes(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    if (kind == FileBasicInfo) {
        g_attributesGiven.push_back(static_cast<const FILE_BASIC_INFO *>(info)->FileAttributes);
    }
    return win32::realSystemCalls().setFileInformationByHandle(file, kind, info, size);
}

struct AttributeCase
{
    const char *label;
    DWORD set;   // on the earlier output
    DWORD more;  // read from it besides
    DWORD fewer; // not read from it
    DWORD given; // to the new output
};

void PrintTo(const AttributeCase &attributes, std::ostream *out)
{
    *out << attributes.label;
}

class Attributes : public ::testing::TestWithParam<AttributeCase>
{
};

// Hidden, system and not-indexed stay as they were; the new content is always marked for the
// backup; what describes the old file's storage, or read-only, is not carried.
TEST_P(Attributes, AreCarriedToTheNewOutput)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().getFileInformationByHandle = moreAttributes;
    win32::systemCalls().setFileInformationByHandle = recordedAttributes;
    g_moreAttributes = GetParam().more;
    g_fewerAttributes = GetParam().fewer;
    g_attributesGiven.clear();
    test::TempDir dir;
    test::writeFile(dir.file("out"), kEarlierContent);
    ASSERT_TRUE(::SetFileAttributesW(wide(dir.file("out")).c_str(), GetParam().set))
        << "error " << ::GetLastError();
    const std::uint64_t before = fileIdOf(dir.file("out"));
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_NE(fileIdOf(dir.file("out")), before) << "not replaced";
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_EQ(g_attributesGiven, std::vector<DWORD>{GetParam().given});
    // Read back what the file system keeps of them here.
    constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    EXPECT_EQ(::GetFileAttributesW(wide(dir.file("out")).c_str()) & kKept,
              GetParam().given & kKept);
}

INSTANTIATE_TEST_SUITE_P(
    Faithful, Attributes,
    ::testing::Values(
        AttributeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, 0, 0,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        AttributeCase{"HiddenSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, 0, 0,
                      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
        AttributeCase{"NotIndexed", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, 0,
                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_ARCHIVE},
        // The archive bit cleared by a backup: the new content is not in it.
        AttributeCase{"BackedUp", FILE_ATTRIBUTE_NORMAL, 0, FILE_ATTRIBUTE_ARCHIVE,
                      FILE_ATTRIBUTE_ARCHIVE},
        AttributeCase{"StorageAndReadOnly", FILE_ATTRIBUTE_SYSTEM,
                      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY |
                          FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_COMPRESSED,
                      0, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE}),
    [](const auto &row) { return std::string(row.param.label); });

// A new file in a folder that is not encrypted would hold the new content in the clear.
TEST(Attributes, AnEncryptedOutputIsWrittenInPlace)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().getFileInformationByHandle = moreAttributes;
    g_moreAttributes = FILE_ATTRIBUTE_ENCRYPTED;
    g_fewerAttributes = 0;
    test::TempDir dir;
    test::writeFile(dir.file("out"), kEarlierContent);
    const std::uint64_t before = fileIdOf(dir.file("out"));
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(fileIdOf(dir.file("out")), before) << "replaced";
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
}

// The user the tests run as, as SDDL names a SID.
std::wstring thisUser()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return L"<no token>";
    }
    std::vector<DWORD> buffer(256);
    DWORD size = 0;
    std::wstring text = L"<no user>";
    LPWSTR sid = nullptr;
    if (::GetTokenInformation(token, TokenUser, buffer.data(),
                              static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &size) &&
        ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
        text = sid;
        ::LocalFree(sid);
    }
    ::CloseHandle(token);
    return text;
}

// The earlier output's security as the file layer reads it (Wine keeps no DACL of its own, only
// the permission bits it makes of one), and the security each new output is created with.
std::wstring g_earlierSecurity;
DWORD g_securityError = ERROR_SUCCESS;
DWORD g_volumeFlags = FILE_PERSISTENT_ACLS;
DWORD g_refusalOfSecurity = ERROR_SUCCESS;
std::vector<std::wstring> g_securityGiven;

// A DACL of nothing at all, which lets everyone do anything; Wine's SDDL reads and writes it as
// an empty one, which lets nobody, so it is spelled out here.
const std::wstring kNullDacl = L"D:NO_ACCESS_CONTROL";

// \p sddl with a DACL of nothing, as GetSecurityInfo hands it out: one block for LocalFree.
PSECURITY_DESCRIPTOR withNullDacl(const std::wstring &sddl)
{
    PSECURITY_DESCRIPTOR parsed = nullptr;
    PSID parsedOwner = nullptr;
    BOOL defaulted = FALSE;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.substr(0, sddl.size() - kNullDacl.size()).c_str(), SDDL_REVISION_1, &parsed,
            nullptr) ||
        !::GetSecurityDescriptorOwner(parsed, &parsedOwner, &defaulted)) {
        return nullptr;
    }
    const DWORD ownerSize = ::GetLengthSid(parsedOwner);
    auto *block =
        static_cast<BYTE *>(::LocalAlloc(LMEM_ZEROINIT, sizeof(SECURITY_DESCRIPTOR) + ownerSize));
    PSID owner = block + sizeof(SECURITY_DESCRIPTOR);
    ::CopySid(ownerSize, owner, parsedOwner);
    ::LocalFree(parsed);
    ::InitializeSecurityDescriptor(block, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorOwner(block, owner, FALSE);
    ::SetSecurityDescriptorDacl(block, TRUE, nullptr, FALSE);
    return block;
}

DWORD WINAPI earlierSecurity(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID *owner, PSID *,
                             PACL *dacl, PACL *, PSECURITY_DESCRIPTOR *descriptor)
{
    if (g_securityError != ERROR_SUCCESS) {
        return g_securityError;
    }
    *descriptor = nullptr;
    if (g_earlierSecurity.ends_with(kNullDacl)) {
        *descriptor = withNullDacl(g_earlierSecurity);
    } else {
        ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            g_earlierSecurity.c_str(), SDDL_REVISION_1, descriptor, nullptr);
    }
    if (*descriptor == nullptr) {
        ADD_FAILURE() << "not SDDL: " << ::testing::PrintToString(g_earlierSecurity);
        return ERROR_INVALID_PARAMETER;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ::GetSecurityDescriptorOwner(*descriptor, owner, &defaulted);
    ::GetSecurityDescriptorDacl(*descriptor, &present, dacl, &defaulted);
    return ERROR_SUCCESS;
}

// \p descriptor as SDDL, its owner and its DACL, a DACL of nothing spelled out.
std::wstring sddlOf(PSECURITY_DESCRIPTOR descriptor)
{
    if (!::IsValidSecurityDescriptor(descriptor)) {
        return L"<not a valid security descriptor>";
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring sddl;
    LPWSTR text = nullptr;
    for (const SECURITY_INFORMATION part :
         {OWNER_SECURITY_INFORMATION, DACL_SECURITY_INFORMATION}) {
        if (part == DACL_SECURITY_INFORMATION && (!present || dacl == nullptr)) {
            sddl += present ? kNullDacl : L"";
        } else if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
                       descriptor, SDDL_REVISION_1, part, &text, nullptr)) {
            sddl += text;
            ::LocalFree(text);
        }
    }
    return sddl;
}

BOOL WINAPI volumeFlags(HANDLE, LPWSTR, DWORD, LPDWORD, LPDWORD, LPDWORD flags, LPWSTR, DWORD)
{
    *flags = g_volumeFlags;
    return TRUE;
}

HANDLE WINAPI createWithSecurity(LPCWSTR name, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile)
{
    if (disposition != CREATE_NEW) {
        return win32::realSystemCalls().createFileW(name, access, share, security, disposition,
                                                    flags, templateFile);
    }
    const std::wstring given =
        security == nullptr ? L"as any new file" : sddlOf(security->lpSecurityDescriptor);
    g_securityGiven.push_back(given);
    if (security != nullptr && g_refusalOfSecurity != ERROR_SUCCESS) {
        ::SetLastError(g_refusalOfSecurity);
        return INVALID_HANDLE_VALUE;
    }
    // What Wine would make of the DACL is its permission bits: the file is made as any new one.
    return win32::realSystemCalls().createFileW(name, access, share, nullptr, disposition, flags,
                                                templateFile);
}

struct SecurityCase
{
    const char *label;
    std::wstring earlier; // as SDDL, with "ME" for this user
    std::wstring given;   // likewise; empty when no new output is even tried
    DWORD readError;      // of the earlier output's security
    DWORD volumeFlags;
    DWORD createError; // of a new output with security
    Way way;
};

void PrintTo(const SecurityCase &security, std::ostream *out)
{
    *out << security.label;
}

std::wstring withThisUser(std::wstring sddl)
{
    const std::wstring user = thisUser();
    for (std::size_t at = sddl.find(L"ME"); at != std::wstring::npos; at = sddl.find(L"ME", at)) {
        sddl.replace(at, 2, user);
        at += user.size();
    }
    return sddl;
}

class Security : public ::testing::TestWithParam<SecurityCase>
{
};

TEST_P(Security, TheNewOutputIsCreatedWithTheEarlierOwnerAndExplicitDaclOrTheSaveIsInPlace)
{
    const SecurityCase &row = GetParam();
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().getSecurityInfo = earlierSecurity;
    win32::systemCalls().getVolumeInformationByHandleW = volumeFlags;
    win32::systemCalls().createFileW = createWithSecurity;
    g_earlierSecurity = withThisUser(row.earlier);
    g_securityError = row.readError;
    g_volumeFlags = row.volumeFlags;
    g_refusalOfSecurity = row.createError;
    g_securityGiven.clear();
    test::TempDir dir;
    test::writeFile(dir.file("out"), kEarlierContent);
    const std::uint64_t before = fileIdOf(dir.file("out"));
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
    EXPECT_EQ(fileIdOf(dir.file("out")) == before, row.way == Way::InPlace);
    const std::vector<std::wstring> given =
        row.given.empty() ? std::vector<std::wstring>{}
                          : std::vector<std::wstring>{withThisUser(row.given)};
    EXPECT_EQ(g_securityGiven, given);
}

INSTANTIATE_TEST_SUITE_P(
    Faithful, Security,
    ::testing::Values(
        SecurityCase{"ProtectedDacl", L"O:MED:P(A;;FA;;;ME)(A;;FR;;;WD)",
                     L"O:MED:P(A;;FA;;;ME)(A;;FR;;;WD)", ERROR_SUCCESS, FILE_PERSISTENT_ACLS,
                     ERROR_SUCCESS, Way::Replaced},
        // The folder passes its own entries on to the new output, as it did to the earlier one.
        SecurityCase{"ExplicitBesideInherited", L"O:MED:AI(D;;WD;;;BG)(A;;FA;;;ME)(A;ID;FA;;;SY)",
                     L"O:MED:(D;;WD;;;BG)(A;;FA;;;ME)", ERROR_SUCCESS, FILE_PERSISTENT_ACLS,
                     ERROR_SUCCESS, Way::Replaced},
        SecurityCase{"OnlyInherited", L"O:MED:AI(A;ID;FA;;;SY)(A;ID;FA;;;ME)", L"O:ME",
                     ERROR_SUCCESS, FILE_PERSISTENT_ACLS, ERROR_SUCCESS, Way::Replaced},
        SecurityCase{"AnotherOwner", L"O:BAD:AI(A;ID;FA;;;BA)", L"O:BA", ERROR_SUCCESS,
                     FILE_PERSISTENT_ACLS, ERROR_SUCCESS, Way::Replaced},
        SecurityCase{"NoDaclAtAll", L"O:MED:NO_ACCESS_CONTROL", L"O:MED:NO_ACCESS_CONTROL",
                     ERROR_SUCCESS, FILE_PERSISTENT_ACLS, ERROR_SUCCESS, Way::Replaced},
        SecurityCase{"VolumeWithoutAcls", L"O:MED:P(A;;FA;;;ME)", L"as any new file", ERROR_SUCCESS,
                     0, ERROR_SUCCESS, Way::Replaced},
        SecurityCase{"Unreadable", L"O:MED:P(A;;FA;;;ME)", L"", ERROR_ACCESS_DENIED,
                     FILE_PERSISTENT_ACLS, ERROR_SUCCESS, Way::InPlace},
        SecurityCase{"DaclRefused", L"O:MED:P(A;;FA;;;ME)", L"O:MED:P(A;;FA;;;ME)", ERROR_SUCCESS,
                     FILE_PERSISTENT_ACLS, ERROR_ACCESS_DENIED, Way::InPlace},
        SecurityCase{"OwnerRefused", L"O:BAD:P(A;;FA;;;BA)", L"O:BAD:P(A;;FA;;;BA)", ERROR_SUCCESS,
                     FILE_PERSISTENT_ACLS, ERROR_INVALID_OWNER, Way::InPlace}),
    [](const auto &row) { return std::string(row.param.label); });

// ---- Which reparse points are links the user made ----

DWORD g_tag = 0;

BOOL WINAPI taggedName(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info, DWORD size)
{
    if (kind != FileAttributeTagInfo) {
        return win32::realSystemCalls().getFileInformationByHandleEx(file, kind, info, size);
    }
    auto *tag = static_cast<FILE_ATTRIBUTE_TAG_INFO *>(info);
    tag->FileAttributes = FILE_ATTRIBUTE_ARCHIVE | (g_tag != 0 ? FILE_ATTRIBUTE_REPARSE_POINT : 0);
    tag->ReparseTag = g_tag;
    return TRUE;
}

struct TagCase
{
    const char *label;
    DWORD tag; // 0: no reparse point
    Way way;
};

void PrintTo(const TagCase &tag, std::ostream *out)
{
    *out << tag.label;
}

class ReparseTags : public ::testing::TestWithParam<TagCase>
{
};

// Symbolic links and mount points are what the user set up, and the file they lead to is written
// in place; a cloud file's placeholder, a deduplicated file and the like are the file itself.
TEST_P(ReparseTags, OnlySymbolicLinksAndMountPointsAreWrittenInPlace)
{
    test::ScopedCalls forced(win32::systemCalls());
    win32::systemCalls().getFileInformationByHandleEx = taggedName;
    g_tag = GetParam().tag;
    test::TempDir dir;
    test::writeFile(dir.file("out"), kEarlierContent);
    const std::uint64_t before = fileIdOf(dir.file("out"));
    TLineList list;
    list.setText("neu\n");
    list.SaveToFile(dir.file("out"));
    EXPECT_EQ(test::readFile(dir.file("out")), "neu\r\n");
    EXPECT_EQ(test::namesIn(dir.folder()), std::vector<std::string>{"out"});
    EXPECT_EQ(fileIdOf(dir.file("out")) == before, GetParam().way == Way::InPlace);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ReparseTags,
    ::testing::Values(TagCase{"NoReparsePoint", 0, Way::Replaced},
                      TagCase{"SymbolicLink", IO_REPARSE_TAG_SYMLINK, Way::InPlace},
                      TagCase{"MountPoint", IO_REPARSE_TAG_MOUNT_POINT, Way::InPlace},
                      TagCase{"CloudPlaceholder", IO_REPARSE_TAG_CLOUD, Way::Replaced},
                      TagCase{"OneDrivePlaceholder", IO_REPARSE_TAG_CLOUD_6, Way::Replaced},
                      TagCase{"Deduplicated", IO_REPARSE_TAG_DEDUP, Way::Replaced},
                      TagCase{"CompressedBySystem", IO_REPARSE_TAG_WOF, Way::Replaced},
                      TagCase{"FilePlaceholder", IO_REPARSE_TAG_FILE_PLACEHOLDER, Way::Replaced},
                      TagCase{"StoredElsewhere", IO_REPARSE_TAG_HSM, Way::Replaced}),
    [](const auto &row) { return std::string(row.param.label); });

} // namespace
} // namespace korvani
