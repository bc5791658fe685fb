#pragma once

// An output written before its save is asked for. Once the search ahead knows which lines go, the
// kept ones can be written while the walk still counts down: into a new file that no name shows
// until it is put in place, so that a walk that ends otherwise only has to drop it.

#include "removal/contentseal.h"
#include "removal/fileio.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvani::detail {

/// The most output bytes a block gives, but for a block of one line longer than that, which is
/// written straight from the text; and the most lines a block holds, kept or not.
inline constexpr std::size_t kAheadBlockBytes = std::size_t{2} << 20;
inline constexpr std::size_t kAheadBlockLines = std::size_t{1} << 16;

/// Lines [firstLine, firstLine + lines) of a text, which fill its bytes [begin, end) from the
/// first byte of the first line to the first byte behind the last line's break, and the bytes
/// the kept ones among them take in the output, each followed by CR LF.
struct AheadBlock
{
    const char *begin;
    const char *end;
    std::size_t firstLine;
    std::size_t lines;
    std::size_t bytes;
};

/// The kept lines of a text written, on threads of their own, to a new output for one path.
///
/// Everything it reads is fixed when it starts: the blocks, the marks, and the text's bytes, which
/// it cuts again rather than asking the list whose entries the walk moves meanwhile. The bytes it
/// copies are checked against \p seal after each copy, so that what it writes is what was
/// searched. It writes only where the file layer makes a new file that no name shows until it is
/// closed (File::replaces()); an output written in place is never opened ahead. Every failure
/// (the file cannot be created or written, the bytes changed, memory ran out) ends the writing
/// quietly with no file to take: the save then writes the output as it always did and reports
/// what goes wrong there.
class EarlySave
{
public:
    /// Starts writing, to a new output for \p path of \p outputSize bytes, the lines of
    /// \p blocks whose entry in \p marks (one per line, from line 0) is 0, each followed by CR LF.
    /// \p mustDiffer and \p mustDifferStamp describe the loaded file, as File::createForSave
    /// takes them. The bytes of the blocks and \p seal must outlive this object.
    /// Throws std::bad_alloc or std::system_error when no thread can be had; nothing is opened
    /// then.
    EarlySave(std::string path, std::vector<AheadBlock> blocks,
              std::shared_ptr<const std::uint8_t[]> marks, const ContentSeal &seal,
              const fileio::FileIdentity &mustDiffer, const fileio::FileStamp &mustDifferStamp,
              std::uint64_t outputSize);

    /// Stops the writing, waits for its threads and drops the new file unnamed, so that whatever
    /// stands at the path stays as it was.
    ~EarlySave();
    EarlySave(const EarlySave &) = delete;
    EarlySave &operator=(const EarlySave &) = delete;

    /// The path the output is written for.
    const std::string &path() const noexcept { return m_path; }
    /// The marks it was started with: nonzero for a line left out of the output.
    const std::uint8_t *marks() const noexcept { return m_marks.get(); }

    /// Asks the writing to end soon, with no file to take; returns at once.
    void cancel() noexcept { m_stop.store(true); }

    /// Waits until every byte has been written or the writing has failed.
    void wait() noexcept;

    /// Waits as wait() does, then hands over the new output with every byte written and
    /// nothing flushed or named yet, for its close() to put it in place. Empty when the writing
    /// failed or was never allowed to begin; also empty when it has been taken before.
    std::optional<fileio::File> take() noexcept;

private:
    void write() noexcept;
    void writeBlocks(fileio::File &file);

    std::string m_path;
    std::vector<AheadBlock> m_blocks;
    std::shared_ptr<const std::uint8_t[]> m_marks;
    const ContentSeal &m_seal;
    fileio::FileIdentity m_mustDiffer;
    fileio::FileStamp m_mustDifferStamp;
    std::uint64_t m_outputSize;

    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::atomic<bool> m_stop{false};
    std::optional<fileio::File> m_file;
    std::thread m_thread;
};

} // namespace korvani::detail
