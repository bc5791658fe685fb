#pragma once

// The platform's file layer under TLineList: open a file to load (on Windows with no sharing, on
// POSIX under shared locks, as other readers take them) or the output to save (with no sharing,
// or exclusive locks), then map or read, or write, all of it. One implementation per platform,
// chosen when building; both raise the line list's failures (errors.h) and close the file on
// every path.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvani::fileio {

/// What makes two paths the same file: the volume, and the file's id on it (the inode number, or
/// the 64-bit file index or 128-bit file id on Windows; a 64-bit id fills the low half).
struct FileIdentity
{
    std::uint64_t volume = 0;
    std::uint64_t fileLow = 0;
    std::uint64_t fileHigh = 0;
    bool known = false;

    /// The identity of file \p fileLow, \p fileHigh on \p volume. Some file systems give every
    /// file the id 0, so that id says nothing and the identity is unknown.
    static FileIdentity of(std::uint64_t volume, std::uint64_t fileLow,
                           std::uint64_t fileHigh = 0) noexcept
    {
        return {volume, fileLow, fileHigh, fileLow != 0 || fileHigh != 0};
    }

    /// True when both identities are known and name the same file.
    bool sameFileAs(const FileIdentity &other) const noexcept
    {
        return known && other.known && volume == other.volume && fileLow == other.fileLow &&
               fileHigh == other.fileHigh;
    }
};

/// What an open file looked like at one moment: its size, the times its content and its metadata
/// last changed (to the nanosecond where the system keeps that much) and its number of links.
/// Two stamps of one file that differ mean it changed in between. Equal stamps of two open files
/// whose identities cannot tell them apart make them likely one file.
struct FileStamp
{
    std::uint64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the system's epoch
    std::int64_t changed = 0;  // likewise; the change of metadata, or of content where none is kept
    std::uint64_t links = 0;
    bool known = false;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

/// True when the file seen as \p identity and \p stamp is, or is most likely, the one seen as
/// \p loaded and \p loadedStamp. Equal known identities settle it. Where the identities cannot
/// tell (a file system that numbers every file 0, or that gives each path a number of its own, so
/// that a second name of a file looks like another file), known stamps that agree to the
/// nanosecond decide: whenever an identity is unknown, and whenever the file has a second name.
inline bool looksLikeTheSameFile(const FileIdentity &identity, const FileStamp &stamp,
                                 const FileIdentity &loaded, const FileStamp &loadedStamp) noexcept
{
    if (identity.sameFileAs(loaded)) {
        return true;
    }
    const bool identitiesMayMislead = !identity.known || !loaded.known || stamp.links > 1;
    return identitiesMayMislead && stamp.known && loadedStamp.known && stamp == loadedStamp;
}

/// The first bytes of an open file, mapped read-only into memory; unmapped when destroyed. Its
/// pages are watched: a page that can no longer be read (another program that ignores locks cut
/// the file, a network file system failed to read the page in) reads as zeros from then on and
/// marks the mapping broken, where it would otherwise end the process. Nothing is mapped in an
/// empty one.
class MappedFile
{
public:
    /// Maps nothing.
    MappedFile() noexcept = default;
    MappedFile(MappedFile &&other) noexcept;
    MappedFile &operator=(MappedFile &&other) noexcept;
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    ~MappedFile();

    /// The first mapped byte, or nullptr when nothing is mapped.
    const char *data() const noexcept { return m_data; }
    /// The number of mapped bytes.
    std::size_t size() const noexcept { return m_size; }
    /// True once some page of the mapping could not be read: its bytes read as zeros now. Safe to
    /// ask from any thread.
    bool broken() const noexcept;

private:
    friend class File;
    MappedFile(const char *data, std::size_t size, int watch) noexcept;
    void release() noexcept;

    const char *m_data = nullptr;
    std::size_t m_size = 0;
    int m_watch = -1; // the watch that covers its pages
};

/// An open file, locked against other programs as its use needs (see openForLoad and
/// createForSave); closed when destroyed.
class File
{
public:
    /// Opens the existing regular file at \p path for reading, locked against other programs that
    /// write: with no sharing on Windows, under shared locks on POSIX, so that readers go on.
    /// Throws OpenError for anything else (missing, a folder, a FIFO or device, refused, locked).
    static File openForLoad(const std::string &path);

    /// Opens the output at \p path for \p outputSize bytes, in one of two ways decided here,
    /// before anything gets a name:
    /// - replace (replaces() true): a new file in the same folder, without a name until close()
    ///   where the file system allows (elsewhere one ending in ".part"), put in place of whatever
    ///   stands at \p path by close() once it is on the disk, so that the name only ever holds a
    ///   complete output. It takes the earlier output's owner and group, its permission bits
    ///   without the set-ID and sticky bits, its ACL and its extended attributes; it is removed on
    ///   every failure that lets the program go on. An earlier output is held open and locked
    ///   meanwhile.
    /// - in place (replaces() false): the earlier output itself is opened, locked, and written
    ///   over from its first byte, then cut to the new length and flushed by close(). This is the
    ///   way for a symbolic link or a file with other hard links (those links are what the user
    ///   set up), and wherever the new file could not carry what the earlier output had (an owner
    ///   the process may not give, an ACL or attribute it cannot copy) or the folder would refuse
    ///   the replace (a sticky folder and another user's file, an append-only folder, a mount at
    ///   the name, no room for two outputs). Set-ID and sticky bits are dropped here too.
    /// Either way the room for \p outputSize bytes is reserved first where the file system can,
    /// and a size over the process's file-size limit is refused, so that a save that cannot fit
    /// fails before its first byte.
    /// Throws CreateError, with nothing changed, when the output cannot be opened or created, is
    /// not a regular file, is held locked, or looks like the file that \p mustDiffer and
    /// \p mustDifferStamp describe (looksLikeTheSameFile); WriteError, with nothing changed, when
    /// the room cannot be had or the size is over the limit.
    static File createForSave(const std::string &path, const FileIdentity &mustDiffer,
                              const FileStamp &mustDifferStamp, std::uint64_t outputSize);

    /// True when the output is a new file that no name shows until close() puts it in place, so
    /// that dropping it (destroying it without close) leaves the earlier output as it was.
    bool replaces() const noexcept { return m_replacing; }

    File(File &&other) noexcept;
    File &operator=(File &&) = delete;
    File(const File &) = delete;
    ~File();

    /// The size the file reports now; a hint only, as the file may be longer or shorter.
    std::uint64_t sizeHint() const;
    /// Which file this is.
    FileIdentity identity() const;
    /// What the file looks like now; unknown (known false) when the system cannot tell.
    FileStamp stamp() const;
    /// Reads up to \p size bytes into \p data; returns 0 only at the end of the file.
    /// Throws OpenError when reading fails.
    std::size_t read(char *data, std::size_t size);
    /// Maps the first \p size bytes read-only, or returns an empty mapping when \p size is 0 or
    /// the system cannot map this file here, for the caller to read it instead. The mapping stays
    /// valid after the file is closed.
    MappedFile map(std::size_t size) const noexcept;
    /// Writes all \p size bytes, in as many requests as it takes.
    /// Throws WriteError on an error or when a request makes no progress.
    void writeAll(const char *data, std::size_t size);
    /// Asks the system to start writing \p size bytes from \p offset, written already, to the
    /// disk now rather than later; returns without waiting. It changes no byte, and where the
    /// system has no such call it does nothing; an error it reports about the write-back is kept
    /// for close. Safe to call from any thread, also while another thread writes.
    void startWriteBack(std::uint64_t offset, std::uint64_t size) const noexcept;
    /// Closes the file now. A save ends with it: the data written is flushed to the disk first
    /// (network and FUSE file systems may report a failed write-back only in the close, and an
    /// error startWriteBack kept counts too), so that a failure of any of these throws
    /// WriteError; only then is a new output put in place, and on POSIX the folder flushed, a
    /// failure of either throwing WriteError too. The file is closed either way and the
    /// destructor then has nothing left to do; a file left to the destructor is closed quietly,
    /// as befits a path that has already failed, and a new output that was not put in place is
    /// removed.
    void close();

private:
    friend struct SaveTarget;
    File(std::intptr_t handle, std::string path) noexcept;
    void discardTemporary() noexcept;

    std::intptr_t m_handle;
    std::string m_path;
    mutable std::atomic<int> m_writeBackError{0}; // the first, from whichever thread saw it
    // A save that replaces: the new file's name until it is put in place at m_path (empty while
    // it has none), and the earlier output, held open and locked until then.
    bool m_replacing = false;
    std::string m_temporary;
    std::intptr_t m_replaced = -1;
    // A save: the length it was opened for, the bytes written so far, and the folder the output
    // lies in, kept open to flush its entries.
    std::uint64_t m_outputSize = 0;
    std::uint64_t m_written = 0;
    std::intptr_t m_folder = -1;
    // Written in place: the permission bits to set at the first write, without set-ID bits, or
    // 0 where the earlier output had none to drop.
    std::uint32_t m_modeAtFirstWrite = 0;
    // Windows: a save written over the earlier output, which close() cuts where the new content
    // ends.
    bool m_inPlace = false;
};

/// A name beside \p path for a new output that is not complete yet, should a kill leave it
/// behind: the output's own name with ".korvani-", a random tag and ".part", or, where that would
/// make a name longer than file systems take, only the latter in the same folder.
std::string partNameBeside(const std::string &path);

/// Allocates \p size bytes for a large buffer (malloc-compatible, free with std::free), advising
/// the system to back it with large pages where it can. Returns nullptr when memory runs out.
char *allocateLargeBuffer(std::size_t size) noexcept;

/// Makes a write past the process's file-size limit fail with an error that the save reports,
/// instead of the signal that would end the process on the spot. Every program that saves calls
/// it once at start-up; where the system has no such signal it does nothing.
void ignoreFileSizeSignal() noexcept;

} // namespace korvani::fileio
