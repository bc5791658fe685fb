#pragma once

// TLineList: the lines of one text file, mapped whole into memory (or read into a single buffer
// where it cannot be mapped) and handed out as views into it. A line ends at CR LF, a lone CR or
// a lone LF; every other byte, NUL included, is kept as it is. Saving writes every line followed
// by CR LF. The loaded file stays open until the list lets go of its lines, so that a change to
// it by another program is seen up to the end of the save. This is the only code that touches
// files.

#include "removal/contentseal.h"
#include "removal/errors.h"
#include "removal/fileio.h"
#include "removal/knobs.h"
#include "removal/linecutter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvani {

namespace detail {
class EarlySave;
} // namespace detail

/// An ordered list of byte-string lines loaded from, and saved to, text files.
///
/// Lines are views into the one mapping or buffer a load made; it lives as long as the list, so no
/// line is ever copied. Deleting while walking from the last line to the first costs O(1) and
/// touches no entry: a bit notes the line gone, and the entries behind it close up only when one
/// of them is next asked for (or the list is saved), in one pass. Any other order costs
/// at most that pass per call, as a plain array's deletion would.
///
/// The operations the run knows a line list by keep the names it knows them by (LoadFromFile,
/// Count, Get, Delete, SaveToFile); everything the list adds of its own is named in the project's
/// style (setText, checkUnchanged, saveAhead, deleteIf).
class TLineList
{
public:
    /// The most lines a list can hold: indexes are signed 32-bit integers.
    static constexpr std::int32_t kMaxLines = INT32_MAX;

    /// Creates an empty list.
    TLineList();
    ~TLineList();
    TLineList(const TLineList &) = delete;
    TLineList &operator=(const TLineList &) = delete;

    /// Replaces the content by the lines of the regular file at \p path, which is opened as it
    /// stands, read only and locked against writers (fileio::File::openForLoad: with no sharing
    /// on Windows, under shared locks on POSIX); it stays open and locked until the next load or
    /// the list's destruction.
    /// Throws OpenError when the file cannot be opened or read, ends before the size it reported,
    /// changes while it is read (its size, times or links), or a page of it cannot be read; and
    /// OutOfMemoryError when memory runs out or the file has more than kMaxLines lines. The list
    /// keeps its lines then, but no longer watches the file they came from.
    void LoadFromFile(const std::string &path);

    /// Throws OpenError when the file the lines were loaded from has changed since its load
    /// began, or a page of it can no longer be read. A mapped file's bytes are read again for it,
    /// so that a change its times do not show (a coarse clock, a write through a shared mapping)
    /// is seen too. Does nothing for lines set from a text.
    void checkUnchanged() const;

    /// Starts writing, on threads of its own, the output that SaveToFile(\p path) will give once
    /// the lines whose entry in \p marks (\p lines entries, one per line from line 0) is nonzero
    /// have been deleted, so that the save has only to finish it. It writes only a new file that
    /// no name shows until the save puts it in place: the earlier output stays as it was until
    /// then. SaveToFile(\p path) takes it when the deletions since were exactly those of the
    /// marks, each made from the last line towards the first; any other deletion, another path,
    /// a load or setText drops it, and so do the list's destruction and any failure of its own,
    /// the save then writing as it does without it. checkUnchanged() waits for its writes first.
    /// Does nothing unless \p lines is Count(), no line has been deleted since the list was
    /// filled, and nothing is written ahead yet. The marks are shared, not copied: they must not
    /// change from here on.
    void saveAhead(const std::string &path, std::shared_ptr<const std::uint8_t[]> marks,
                   std::size_t lines) noexcept;

    /// Replaces the content by the lines of \p text, cut by the same rule as a load. The bytes
    /// are copied. Throws OutOfMemoryError like LoadFromFile.
    void setText(std::string_view text);

    /// The number of lines.
    std::int32_t Count() const noexcept { return static_cast<std::int32_t>(m_slots - m_gone); }

    /// The bytes of line \p index without its line break. The view stays valid until the next
    /// load or the list's destruction; a Delete does not move line bytes.
    /// Throws IndexError unless 0 <= index < Count().
    std::string_view Get(std::int32_t index) const;

    /// Removes line \p index; the lines behind it move one place forward.
    /// Throws IndexError unless 0 <= index < Count(); the list is unchanged then.
    void Delete(std::int32_t index);

    /// Removes line \p index as Delete does when \p condition is true, and leaves the list as it
    /// is otherwise. Walking from the last line to the first, it takes the same few steps either
    /// way, with no branch on \p condition: lines that go at random would make an `if` around
    /// Delete guess wrong for every other line.
    /// Throws IndexError unless 0 <= index < Count(), whatever \p condition is.
    void deleteIf(std::int32_t index, bool condition)
    {
        // Below every entry gone, an index is a line's and its entry's place (a negative one is
        // far above).
        const auto i = static_cast<std::size_t>(index);
        if (i >= m_firstGone) {
            if (index < 0 || index >= Count()) {
                throw IndexError(index);
            }
            if (condition) {
                Delete(index);
            }
            return;
        }
        // Counts, and a choice through masks, which the compiler does not turn back into
        // branches; a line that goes unmarked is counted in the tally's upper half, and looked
        // for only now and then.
        const std::size_t goes = static_cast<std::size_t>(condition);
        const std::size_t all = std::size_t{0} - goes;
        if (m_aheadMarks != nullptr) {
            m_aheadTally += std::uint64_t{goes}
                            << (static_cast<unsigned>(m_aheadMarks[i] == 0) * kStrayShift);
            if (i % kStrayCheckLines == 0 && (m_aheadTally >> kStrayShift) != 0) {
                stopWritingAhead();
            }
        }
        m_goneBits.get()[i / 64] |= std::uint64_t{goes} << (i % 64);
        m_firstGone = (i & all) | (m_firstGone & ~all);
        m_gone += goes;
    }

    /// Writes every line followed by CR LF to a new file beside \p path and puts it in place of
    /// whatever stood there, so that \p path holds either its earlier content or the whole
    /// output, whenever the program may be stopped (fileio::File::createForSave tells the rest,
    /// links written in place among it).
    /// Throws CreateError when the file cannot be created or opened for writing, or when it is the
    /// very file this list was loaded from; WriteError when it takes fewer bytes than the text
    /// holds, cannot be put in place, or when the file the lines came from changed or a page of
    /// it could not be read while they were written; OutOfMemoryError when no buffer can be had.
    /// An earlier file at \p path is left as it was by every failure but that of a link written
    /// in place, which holds what was written then.
    void SaveToFile(const std::string &path) const;

private:
    struct FreeDeleter
    {
        void operator()(void *p) const noexcept;
    };
    using Buffer = std::unique_ptr<char, FreeDeleter>;
    using Entries = std::unique_ptr<detail::LineEntry, FreeDeleter>;

    struct SavePlan;

    void load(const std::string &path);
    void save(const std::string &path) const;
    SavePlan planBlocks() const;
    void writeBlocks(fileio::File &file, const SavePlan &plan, const std::string &path) const;
    std::string_view lineAt(std::size_t index) const noexcept
    {
        const detail::LineEntry entry = m_entries.get()[index];
        const std::size_t length = entry & detail::kEntryLengthMask;
        if (length == detail::kEntryLengthMask) [[unlikely]] {
            return m_longLines[entry >> detail::kEntryLengthBits];
        }
        return {m_text + (entry >> detail::kEntryLengthBits), length};
    }
    static Entries cut(const char *data, std::size_t size, std::size_t &count,
                       std::vector<std::string_view> &longLines,
                       const std::vector<std::size_t> *blockBreaks = nullptr);
    using GoneBits = std::unique_ptr<std::uint64_t, FreeDeleter>;
    static GoneBits goneBitsFor(std::size_t count);
    void adopt(const char *text, Entries entries, std::vector<std::string_view> longLines,
               GoneBits gone, std::size_t count) noexcept;
    bool sourceStampChanged() const;
    void closeUp() const noexcept;
    void dropAhead() noexcept;
    void stopWritingAhead() const noexcept;
    static constexpr std::size_t kStrayCheckLines = std::size_t{1} << 16;
    static constexpr unsigned kStrayShift = 32;
    bool saveWrittenAhead(const std::string &path) const;

    Buffer m_buffer;             // the bytes, where they were read or copied
    fileio::MappedFile m_mapped; // the bytes, where the file was mapped
    detail::ContentSeal m_seal;  // what the mapped bytes hashed to when they were cut
    // m_slots entries of lines in the text from m_text on, or in m_longLines. Below m_firstGone
    // every entry is a line, its index its place; from there on m_gone of them are gone, their
    // bits set in m_goneBits, until closeUp() squeezes them out.
    const char *m_text = nullptr;
    mutable Entries m_entries;
    std::vector<std::string_view> m_longLines;
    mutable GoneBits m_goneBits;
    mutable std::size_t m_slots = 0;
    mutable std::size_t m_firstGone = 0;
    mutable std::size_t m_gone = 0;
    fileio::FileIdentity m_source;        // the file the lines came from, never to be overwritten
    std::optional<fileio::File> m_loaded; // that file, open, to tell whether it changes
    fileio::FileStamp m_loadedStamp;      // what it looked like when its load began
    std::string m_loadedPath;
    const char *m_textEnd = nullptr; // behind the last byte of the text the lines were cut from

    // An output written ahead, and whether the walk has deleted just the lines it leaves out:
    // each a marked line, and no line moved to another index meanwhile (which only closing up
    // does). The tally counts the marked lines deleted in its lower 32 bits and the unmarked
    // ones in its upper 32, in one sum the walk adds to: it is m_aheadMarked when every marked
    // line and no other has gone. Its marks while that holds, null once it is known not to.
    // Last, so that its threads have ended before the bytes they read go.
    mutable const std::uint8_t *m_aheadMarks = nullptr;
    std::uint64_t m_aheadTally = 0;
    std::size_t m_aheadMarked = 0;
    mutable std::unique_ptr<detail::EarlySave> m_ahead;
};

} // namespace korvani
