#include "removal/linelist.h"

#include "removal/checkedsize.h"
#include "removal/earlysave.h"
#include "removal/errors.h"
#include "removal/linecutter.h"
#include "removal/parallel.h"
#include "removal/writeback.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace korvani {

namespace {

// The output is copied together and written in blocks of at most this size.
constexpr std::size_t kWriteBlock = std::size_t{2} << 20;
// Threads that copy blocks together during a save, and how many blocks may wait copied beyond
// one per thread.
constexpr std::size_t kSaveWorkers = 4;
constexpr std::size_t kSlotsAhead = 2;

constexpr char kLineBreak[] = {'\r', '\n'};

// From this many lines on, the output written ahead is planned in slices on several threads.
constexpr std::size_t kParallelPlanLines = std::size_t{1} << 22;

// Below this, one thread cuts faster than several can be started.
constexpr std::size_t kParallelCutBytes = std::size_t{16} << 20;

// The line breaks that end within bytes [from, to) of the text: each is counted at its last byte,
// a CR LF at its LF, so that the counts of neighbouring ranges add up.
std::size_t breaksIn(const char *data, std::size_t size, std::size_t from, std::size_t to) noexcept
{
    if (from >= to) {
        return 0;
    }
    const char last = data[to - 1];
    const bool unended = last != '\r' && last != '\n';
    const bool pairGoesOn = last == '\r' && to < size && data[to] == '\n';
    return detail::countLines(data + from, to - from) - (unended || pairGoesOn ? 1 : 0);
}

} // namespace

void TLineList::FreeDeleter::operator()(void *p) const noexcept
{
    std::free(p);
}

namespace detail {
std::size_t &lineLimit() noexcept
{
    static std::size_t limit = static_cast<std::size_t>(TLineList::kMaxLines);
    return limit;
}

std::uint64_t &entryOffsetLimit() noexcept
{
    static std::uint64_t limit = kEntryOffsetLimit;
    return limit;
}

std::uint64_t &entryLengthLimit() noexcept
{
    static std::uint64_t limit = kEntryLengthMask;
    return limit;
}

LoadHook &betweenCutPasses() noexcept
{
    static LoadHook hook = nullptr;
    return hook;
}
} // namespace detail

TLineList::TLineList() = default;
TLineList::~TLineList() = default;

void TLineList::LoadFromFile(const std::string &path)
{
    try {
        load(path);
    } catch (const std::bad_alloc &) {
        throw OutOfMemoryError("memory ran out while loading \"" + path + "\"");
    }
}

void TLineList::load(const std::string &path)
{
    dropAhead();
    // A file loaded before holds its lock as long as it is open: loading it again must not find
    // it locked by this very list.
    m_loaded.reset();
    m_loadedPath.clear();

    fileio::File file = fileio::File::openForLoad(path);
    const fileio::FileIdentity identity = file.identity();
    const fileio::FileStamp before = file.stamp();
    const std::uint64_t reported = before.known ? before.size : file.sizeHint();

    fileio::MappedFile mapped = file.map(detail::checkedSize(reported));
    Buffer buffer;
    const char *data = mapped.data();
    std::size_t size = mapped.size();
    if (data == nullptr) {
        // Read to the end, whatever size the file claimed: a /proc file claims nothing at all,
        // and a file that grew is caught by its stamp below.
        std::size_t capacity = detail::checkedAdd(detail::checkedSize(reported), 1);
        buffer.reset(fileio::allocateLargeBuffer(capacity));
        if (!buffer) {
            throw OutOfMemoryError("no memory for the file's " + std::to_string(capacity) +
                                   " bytes");
        }
        for (;;) {
            if (size == capacity) {
                const std::size_t grown =
                    detail::checkedAdd(capacity, std::max(capacity, std::size_t{1} << 16));
                char *bigger = static_cast<char *>(std::realloc(buffer.get(), grown));
                if (bigger == nullptr) {
                    throw OutOfMemoryError("no memory for the file's bytes");
                }
                (void)buffer.release();
                buffer.reset(bigger);
                capacity = grown;
            }
            const std::size_t got = file.read(buffer.get() + size, capacity - size);
            if (got == 0) {
                break;
            }
            size += got;
        }
        data = buffer.get();
        if (size < reported) {
            // Cut while it was read: what arrived is neither the old file nor the new one.
            throw OpenError(path, "ended after " + std::to_string(size) + " of the " +
                                      std::to_string(reported) + " bytes it reported");
        }
    }

    // A mapping shows another program's writes the moment they are made, and neither a coarse
    // clock nor a write through a shared mapping need show in the file's times: the mapped bytes
    // are sealed before they are cut and checked after, so the lines come from one version.
    // The seal's pass counts the line breaks of each block too, while the block is in the cache.
    detail::ContentSeal seal;
    std::vector<std::size_t> blockBreaks;
    if (mapped.data() != nullptr) {
        blockBreaks.resize((size + detail::ContentSeal::kBlockSize - 1) /
                           detail::ContentSeal::kBlockSize);
        seal = detail::ContentSeal::of(data, size,
                                       [&](std::size_t block, std::size_t from, std::size_t to) {
                                           blockBreaks[block] = breaksIn(data, size, from, to);
                                       });
    }
    std::size_t count = 0;
    std::vector<std::string_view> longLines;
    Entries entries =
        cut(data, size, count, longLines, blockBreaks.empty() ? nullptr : &blockBreaks);
    if (!entries || (!seal.empty() && !detail::ContentSeal::of(data, size).sameAs(seal)) ||
        mapped.broken() || file.stamp() != before) {
        throw OpenError(path, "changed while it was read");
    }
    GoneBits gone = goneBitsFor(count);
    m_buffer = std::move(buffer);
    m_mapped = std::move(mapped);
    m_seal = std::move(seal);
    adopt(data, std::move(entries), std::move(longLines), std::move(gone), count);
    m_source = identity;
    m_loadedStamp = before;
    m_loadedPath = path;
    m_textEnd = data + size;
    m_loaded.emplace(std::move(file));
}

void TLineList::setText(std::string_view text)
{
    Buffer buffer(static_cast<char *>(std::malloc(text.empty() ? 1 : text.size())));
    if (!buffer) {
        throw OutOfMemoryError("no memory for the text");
    }
    if (!text.empty()) {
        std::memcpy(buffer.get(), text.data(), text.size());
    }
    std::size_t count = 0;
    std::vector<std::string_view> longLines;
    Entries entries = cut(buffer.get(), text.size(), count, longLines);
    if (!entries) {
        throw LineListError("a copy of the text changed while it was cut");
    }
    GoneBits gone = goneBitsFor(count);
    dropAhead();
    m_loaded.reset();
    m_loadedPath.clear();
    m_mapped = fileio::MappedFile();
    m_seal = {};
    m_buffer = std::move(buffer);
    m_textEnd = m_buffer.get() + text.size();
    adopt(m_buffer.get(), std::move(entries), std::move(longLines), std::move(gone), count);
    m_source = {};
    m_loadedStamp = {};
}

TLineList::Entries TLineList::cut(const char *data, std::size_t size, std::size_t &count,
                                  std::vector<std::string_view> &longLines,
                                  const std::vector<std::size_t> *blockBreaks)
{
    // Large texts are cut by several threads, each taking a run of whole lines: they count
    // first, so that each knows where its entries go and no entry array has to grow.
    const std::size_t slices = size >= kParallelCutBytes ? detail::workerCount() : 1;
    std::vector<std::size_t> starts(slices + 1, size);
    starts[0] = 0;
    for (std::size_t k = 1; k < slices; ++k) {
        starts[k] = detail::nextLineStart(data, size, std::max(starts[k - 1], size / slices * k));
    }
    std::vector<std::size_t> firstLine(slices + 1, 0);
    if (blockBreaks != nullptr) {
        // Counted block by block already: the lines before a line start are the breaks of the
        // blocks before its own and those of its own block before it.
        constexpr std::size_t kBlock = detail::ContentSeal::kBlockSize;
        std::vector<std::size_t> before(blockBreaks->size() + 1, 0);
        for (std::size_t b = 0; b < blockBreaks->size(); ++b) {
            before[b + 1] = before[b] + (*blockBreaks)[b];
        }
        auto linesBefore = [&](std::size_t start) {
            const std::size_t block = start / kBlock;
            return before[block] + breaksIn(data, size, block * kBlock, start);
        };
        // An unended last line counts too once a slice begins at the end.
        const bool tail = size > 0 && data[size - 1] != '\r' && data[size - 1] != '\n';
        const std::size_t total = before.back() + (tail ? 1 : 0);
        for (std::size_t k = 1; k < slices; ++k) {
            firstLine[k] = starts[k] == size ? total : linesBefore(starts[k]);
        }
        firstLine[slices] = total;
        // Bytes changed between the counts can make them disagree: no lines then.
        for (std::size_t k = 0; k < slices; ++k) {
            if (firstLine[k + 1] < firstLine[k]) {
                count = 0;
                return nullptr;
            }
        }
    } else {
        detail::runSlices(slices, [&](std::size_t k) {
            firstLine[k + 1] = detail::countLines(data + starts[k], starts[k + 1] - starts[k]);
        });
        for (std::size_t k = 0; k < slices; ++k) {
            firstLine[k + 1] += firstLine[k];
        }
    }
    count = firstLine[slices];
    if (detail::LoadHook hook = detail::betweenCutPasses()) {
        hook();
    }
    if (count > detail::lineLimit()) {
        throw OutOfMemoryError("the text has " + std::to_string(count) +
                               " lines, more than a list can index");
    }
    // Raw storage that the cutters fill is enough; the pages are first touched by the thread
    // that fills them. Fresh memory costs more than the cut itself, hence entries of 8 bytes.
    Entries entries(reinterpret_cast<detail::LineEntry *>(fileio::allocateLargeBuffer(
        detail::checkedMultiply(std::max<std::size_t>(count, 1), sizeof(detail::LineEntry)))));
    if (!entries) {
        throw OutOfMemoryError("no memory for " + std::to_string(count) + " lines");
    }
    // Each slice fills only the entries counted for it. Bytes that cut differently the second
    // time were changed in between: no lines then, for the caller to fail the load.
    detail::LineEntry *const out = entries.get();
    const std::uint64_t offsetLimit = detail::entryOffsetLimit();
    const std::uint64_t lengthLimit = detail::entryLengthLimit();
    std::vector<std::vector<detail::LongLine>> longIn(slices);
    std::atomic<bool> agreed{true};
    detail::runSlices(slices, [&](std::size_t k) {
        const std::size_t counted = firstLine[k + 1] - firstLine[k];
        if (detail::cutLineEntries(data, data + starts[k], starts[k + 1] - starts[k],
                                   out + firstLine[k], counted, offsetLimit, lengthLimit,
                                   longIn[k]) != counted) {
            agreed.store(false);
        }
    });
    if (!agreed.load()) {
        return nullptr;
    }
    // The lines kept aside are numbered in the order of the text.
    for (std::size_t k = 0; k < slices; ++k) {
        for (const detail::LongLine &line : longIn[k]) {
            out[firstLine[k] + line.index] = detail::LineEntry{longLines.size()}
                                                 << detail::kEntryLengthBits |
                                             detail::kEntryLengthMask;
            longLines.push_back(line.bytes);
        }
    }
    return entries;
}

TLineList::GoneBits TLineList::goneBitsFor(std::size_t count)
{
    GoneBits bits(static_cast<std::uint64_t *>(std::calloc(count / 64 + 1, sizeof(std::uint64_t))));
    if (!bits) {
        throw OutOfMemoryError("no memory to note the deletions of " + std::to_string(count) +
                               " lines");
    }
    return bits;
}

void TLineList::adopt(const char *text, Entries entries, std::vector<std::string_view> longLines,
                      GoneBits gone, std::size_t count) noexcept
{
    m_text = text;
    m_entries = std::move(entries);
    m_longLines = std::move(longLines);
    m_goneBits = std::move(gone);
    m_slots = count;
    m_firstGone = count;
    m_gone = 0;
}

bool TLineList::sourceStampChanged() const
{
    return m_mapped.broken() || (m_loaded && m_loaded->stamp() != m_loadedStamp);
}

void TLineList::checkUnchanged() const
{
    // Bytes that change while they are written ahead must be found here, as a change before the
    // save, whichever way the race between the walk and the writing went.
    if (m_ahead) {
        if (m_aheadMarks != nullptr && (m_aheadTally >> kStrayShift) != 0) {
            stopWritingAhead(); // a line went that the output written ahead keeps
        }
        m_ahead->wait();
    }
    if (sourceStampChanged() || !m_seal.holds()) {
        throw OpenError(m_loadedPath, "changed after it was loaded");
    }
}

void TLineList::closeUp() const noexcept
{
    if (m_gone == 0) {
        m_firstGone = m_slots;
        return;
    }
    // Lines move to other indexes here, which the marks of an output written ahead do not
    // follow.
    if (m_aheadMarks != nullptr) {
        stopWritingAhead();
    }
    detail::LineEntry *const entries = m_entries.get();
    std::uint64_t *const bits = m_goneBits.get();
    std::size_t kept = m_firstGone;
    for (std::size_t i = m_firstGone; i < m_slots; ++i) {
        if (((bits[i / 64] >> (i % 64)) & 1) == 0) {
            entries[kept++] = entries[i];
        }
    }
    std::fill(bits + m_firstGone / 64, bits + m_slots / 64 + 1, std::uint64_t{0});
    m_slots = kept;
    m_firstGone = kept;
    m_gone = 0;
}

std::string_view TLineList::Get(std::int32_t index) const
{
    if (index < 0 || index >= Count()) {
        throw IndexError(index);
    }
    const auto i = static_cast<std::size_t>(index);
    if (i >= m_firstGone) {
        closeUp();
    }
    return lineAt(i);
}

void TLineList::Delete(std::int32_t index)
{
    if (index < 0 || index >= Count()) {
        throw IndexError(index);
    }
    const auto i = static_cast<std::size_t>(index);
    // Below every entry gone, an index is its entry's place: noting it gone, a bit in a map a
    // hundred and twenty-eighth of the entries' size, is all there is to do, and a walk from
    // the last line to the first never needs more.
    if (i >= m_firstGone) {
        closeUp();
    }
    if (m_aheadMarks != nullptr) {
        // Nothing has closed up: line i is still line i of the load.
        if (m_aheadMarks[i] == 0) {
            stopWritingAhead();
        }
        ++m_aheadTally;
    }
    m_goneBits.get()[i / 64] |= std::uint64_t{1} << (i % 64);
    m_firstGone = i;
    ++m_gone;
}

void TLineList::SaveToFile(const std::string &path) const
{
    try {
        save(path);
    } catch (const std::bad_alloc &) {
        throw OutOfMemoryError("memory ran out while saving \"" + path + "\"");
    }
}

// The output cut into blocks of whole lines, each written with one request, and what the copy
// needs to know of them.
struct TLineList::SavePlan
{
    struct Block
    {
        std::size_t first; // the first line
        std::size_t end;   // behind the last line
        std::size_t bytes; // with their line breaks
    };
    std::vector<Block> blocks;
    std::vector<std::uint64_t> offsets; // where each block starts in the output, and its end
    std::size_t bufferSize = 1;         // the largest block that fits a buffer

    /// A block too long for a buffer holds one line, written straight from where it lies.
    static bool fits(const Block &block) noexcept { return block.bytes <= kWriteBlock; }
};

void TLineList::saveAhead(const std::string &path, std::shared_ptr<const std::uint8_t[]> shared,
                          std::size_t lines) noexcept
{
    const std::uint8_t *const marks = shared.get();
    if (m_ahead || m_gone != 0 || lines == 0 || lines != m_slots || marks == nullptr) {
        return;
    }
    try {
        // The blocks are planned now, while every entry is where the load put it; the walk
        // moves them as it deletes.
        auto startOf = [&](std::size_t line) {
            return line < lines ? lineAt(line).data() : m_textEnd;
        };
        // Blocks of whole lines, each filled up to its limits, planned from line \p from up to
        // line \p to alone; they and the lines that go are added to \p blocks and \p gone.
        auto plan = [&](std::size_t from, std::size_t to, std::vector<detail::AheadBlock> &blocks,
                        std::size_t &gone) {
            // Counted here, not in \p gone: the slices' counts share a cache line.
            std::size_t first = from;
            std::size_t bytes = 0;
            std::size_t goneHere = 0;
            for (std::size_t i = from; i < to; ++i) {
                const bool goes = marks[i] != 0;
                const std::size_t add = goes ? 0 : lineAt(i).size() + sizeof kLineBreak;
                goneHere += goes ? 1 : 0;
                if (i > first && (bytes + add > detail::kAheadBlockBytes ||
                                  i - first == detail::kAheadBlockLines)) {
                    blocks.push_back({startOf(first), startOf(i), first, i - first, bytes});
                    first = i;
                    bytes = 0;
                }
                bytes += add;
            }
            blocks.push_back({startOf(first), startOf(to), first, to - first, bytes});
            gone += goneHere;
        };
        // A long list is planned in slices on all cores, each beginning a block of its own: the
        // plan is on the way to the first write, and one thread takes tens of milliseconds.
        const std::size_t slices = lines >= kParallelPlanLines ? detail::workerCount() : 1;
        std::vector<std::vector<detail::AheadBlock>> planned(slices);
        std::vector<std::size_t> goneIn(slices, 0);
        detail::runSlices(slices, [&](std::size_t k) {
            plan(lines / slices * k, k + 1 == slices ? lines : lines / slices * (k + 1), planned[k],
                 goneIn[k]);
        });
        std::vector<detail::AheadBlock> blocks;
        std::uint64_t outputSize = 0;
        std::size_t gone = 0;
        for (std::size_t k = 0; k < slices; ++k) {
            for (const detail::AheadBlock &block : planned[k]) {
                outputSize += block.bytes;
            }
            blocks.insert(blocks.end(), planned[k].begin(), planned[k].end());
            gone += goneIn[k];
        }
        m_ahead = std::make_unique<detail::EarlySave>(path, std::move(blocks), std::move(shared),
                                                      m_seal, m_source, m_loadedStamp, outputSize);
        m_aheadMarks = m_ahead->marks();
        m_aheadTally = 0;
        m_aheadMarked = gone;
    } catch (...) {
        // Without threads or memory for it, the save writes everything itself.
        m_ahead.reset();
    }
}

void TLineList::dropAhead() noexcept
{
    m_ahead.reset();
    m_aheadMarks = nullptr;
}

void TLineList::stopWritingAhead() const noexcept
{
    m_aheadMarks = nullptr;
    m_ahead->cancel();
}

bool TLineList::saveWrittenAhead(const std::string &path) const
{
    const std::unique_ptr<detail::EarlySave> ahead = std::move(m_ahead);
    const bool followed = m_aheadMarks != nullptr;
    m_aheadMarks = nullptr;
    if (!ahead || ahead->path() != path || !followed || m_aheadTally != m_aheadMarked) {
        return false; // dropped on the way out, before the save makes its own output
    }
    std::optional<fileio::File> file = ahead->take();
    if (!file) {
        return false;
    }
    if (sourceStampChanged()) {
        throw WriteError("\"" + m_loadedPath + "\" changed while \"" + path + "\" was saved");
    }
    file->close();
    return true;
}

void TLineList::save(const std::string &path) const
{
    if (saveWrittenAhead(path)) {
        return;
    }
    // The copying threads read the entries as they stand.
    closeUp();
    // The output's length is known before the file is opened, so that the file layer can decide
    // how to write it and reserve its room before anything is changed.
    const SavePlan plan = planBlocks();
    fileio::File file =
        fileio::File::createForSave(path, m_source, m_loadedStamp, plan.offsets.back());
    if (Count() > 0) {
        writeBlocks(file, plan, path);
    }
    // Every byte written has been read from the loaded file by now: if that changed meanwhile,
    // or a page of it was lost, the output holds bytes of neither version.
    if (sourceStampChanged()) {
        throw WriteError("\"" + m_loadedPath + "\" changed while \"" + path + "\" was saved");
    }
    file.close();
}

TLineList::SavePlan TLineList::planBlocks() const
{
    const auto lines = static_cast<std::size_t>(Count());
    SavePlan plan;
    SavePlan::Block block{0, 0, 0};
    for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t bytes = lineAt(i).size() + sizeof kLineBreak;
        if (block.bytes + bytes > kWriteBlock && block.end > block.first) {
            plan.blocks.push_back(block);
            block = {i, i, 0};
        }
        block.end = i + 1;
        block.bytes += bytes;
    }
    plan.blocks.push_back(block);
    plan.offsets.assign(plan.blocks.size() + 1, 0);
    for (std::size_t k = 0; k < plan.blocks.size(); ++k) {
        plan.offsets[k + 1] = plan.offsets[k] + plan.blocks[k].bytes;
        if (SavePlan::fits(plan.blocks[k])) {
            plan.bufferSize = std::max(plan.bufferSize, plan.blocks[k].bytes);
        }
    }
    return plan;
}

void TLineList::writeBlocks(fileio::File &file, const SavePlan &plan, const std::string &path) const
{
    // Worker threads copy the blocks together into a ring of buffers small enough to stay in the
    // cache, while this thread writes them in order as they become ready. What has been written
    // is sent on to the disk every few blocks, by a thread of its own: ext4 would otherwise
    // allocate the whole file's blocks in its close.
    const std::vector<SavePlan::Block> &blocks = plan.blocks;
    // The mapped bytes just copied must still be those that were cut and searched: then what is
    // written is the output of that one version.
    auto checkCopied = [&](std::string_view first, std::string_view last) {
        if (m_seal.covers(first.data()) &&
            !m_seal.holds(m_seal.offsetOf(first.data()),
                          m_seal.offsetOf(last.data()) + last.size())) {
            throw WriteError("\"" + m_loadedPath + "\" changed while \"" + path + "\" was saved");
        }
    };
    // One thread copies faster than the file takes the bytes, so a few are plenty; a small
    // output is copied and written by this thread alone.
    const std::size_t workers =
        blocks.size() > 1 ? std::min<std::size_t>(kSaveWorkers, detail::workerCount()) : 0;
    const std::size_t slots =
        std::min(blocks.size(), std::max<std::size_t>(workers, 1) + kSlotsAhead);
    const std::size_t bufferSize = plan.bufferSize;
    Buffer buffers(static_cast<char *>(std::malloc(detail::checkedMultiply(slots, bufferSize))));
    if (!buffers) {
        throw OutOfMemoryError("no memory for the output text");
    }
    detail::WriteBack writeBack(file);
    detail::runPipelined(
        blocks.size(), slots, workers,
        [&](std::size_t item, std::size_t slot) {
            const SavePlan::Block &b = blocks[item];
            if (!SavePlan::fits(b)) {
                return;
            }
            char *out = buffers.get() + slot * bufferSize;
            for (std::size_t i = b.first; i != b.end; ++i) {
                const std::string_view line = lineAt(i);
                std::memcpy(out, line.data(), line.size());
                out += line.size();
                *out++ = kLineBreak[0];
                *out++ = kLineBreak[1];
            }
            checkCopied(lineAt(b.first), lineAt(b.end - 1));
        },
        [&](std::size_t item, std::size_t slot) {
            writeBack.beforeBlock(item, plan.offsets);
            const SavePlan::Block &b = blocks[item];
            if (SavePlan::fits(b)) {
                file.writeAll(buffers.get() + slot * bufferSize, b.bytes);
            } else {
                file.writeAll(lineAt(b.first).data(), lineAt(b.first).size());
                checkCopied(lineAt(b.first), lineAt(b.first));
                file.writeAll(kLineBreak, sizeof kLineBreak);
            }
        });
}

} // namespace korvani
