#pragma once

// File systems that a test makes for itself: a tmpfs, or an ext4 or xfs in an image file on a
// loop device, mounted in a mount namespace of the test process alone, so that no other process
// ever sees them and they go with the process at the latest. Only root may make them; a test
// that cannot ends the program with exit code 77, which ./test.sh and CI count as failed.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace korvani::test {

/// The kinds of file system a test can make.
enum class DiskKind {
    Tmpfs,
    Ext4,
    Xfs,
};

/// The kind's name, as a test's name shows it.
const char *nameOf(DiskKind kind);

/// Test listings show the kind's name rather than its bytes.
inline void PrintTo(DiskKind kind, std::ostream *out)
{
    *out << nameOf(kind);
}

/// Ends the test program at once with exit code 77 after saying on standard error which test
/// found \p what missing. Only for what the machine lacks (a tool, root's rights), never for a
/// fault of the program.
[[noreturn]] void endForMissing(const std::string &what);

/// Moves the process into a mount namespace of its own, the first time, and makes sure that the
/// tools \p kind needs are there; ends the program with 77 (endForMissing) when it cannot.
void requireDisk(DiskKind kind);

/// Ends the program with 77 unless every program in \p tools (full paths) can be run.
void requireTools(std::initializer_list<std::string_view> tools);

class ScratchDisk
{
public:
    /// A fresh, empty file system of \p kind of \p bytes, mounted at \p mountPoint, which is made
    /// here; an ext4 or an xfs lies in the image file \p mountPoint + ".img". Throws
    /// std::runtime_error when a step fails; call requireDisk first.
    ScratchDisk(DiskKind kind, const std::string &mountPoint, std::uint64_t bytes);
    /// Unmounts it, with whatever is mounted below it; the loop device goes with its last user.
    ~ScratchDisk();
    ScratchDisk(const ScratchDisk &) = delete;
    ScratchDisk &operator=(const ScratchDisk &) = delete;

    /// The image file \p image of an ext4 or xfs (a copy of one, say) mounted read-only at
    /// \p mountPoint, which is made here. Its journal is replayed first, as at a start after a
    /// power cut.
    static std::unique_ptr<ScratchDisk> mountImage(DiskKind kind, const std::string &image,
                                                   const std::string &mountPoint);

    /// Where the file system is mounted.
    const std::string &root() const { return m_root; }
    /// Its image file; empty for a tmpfs.
    const std::string &image() const { return m_image; }
    /// Its kind.
    DiskKind kind() const { return m_kind; }

private:
    ScratchDisk(DiskKind kind, std::string image, std::string mountPoint);
    void mountOnLoop(unsigned long flags, const std::string &options);

    DiskKind m_kind;
    std::string m_root;
    std::string m_image;
};

/// The inode flags (FS_APPEND_FL, FS_IMMUTABLE_FL and their kin) of \p path, as chattr sets
/// them; throws std::runtime_error when they cannot be set.
void setInodeFlags(const std::string &path, int flags);

/// Writes \p bytes to \p path and waits until the file system has them: fdatasync of that file
/// alone, as any program that saves with care does.
void writeAndFlush(const std::string &path, std::string_view bytes);

/// The bytes a program may still take on the file system of \p path (what the file system keeps
/// for its own bookkeeping not counted), once what is pending is written.
std::uint64_t freeBytes(const std::string &path);

} // namespace korvani::test
