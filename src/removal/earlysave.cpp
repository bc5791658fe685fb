#include "removal/earlysave.h"

#include "removal/checkedsize.h"
#include "removal/errors.h"
#include "removal/linecutter.h"
#include "removal/parallel.h"
#include "removal/writeback.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace korvani::detail {

namespace {

// As in the save: a few threads copy faster than the file takes the bytes, and a few blocks wait
// copied beyond one a thread.
constexpr std::size_t kCopyWorkers = 4;
constexpr std::size_t kSlotsAhead = 2;

constexpr char kLineBreak[] = {'\r', '\n'};

struct FreeDeleter
{
    void operator()(void *p) const noexcept { std::free(p); }
};

// Thrown inside the writing to end it: the reason is of no use to anyone, as the save starts
// again from the beginning.
struct Stopped
{
};

} // namespace

EarlySave::EarlySave(std::string path, std::vector<AheadBlock> blocks,
                     std::shared_ptr<const std::uint8_t[]> marks, const ContentSeal &seal,
                     const fileio::FileIdentity &mustDiffer,
                     const fileio::FileStamp &mustDifferStamp, std::uint64_t outputSize)
    : m_path(std::move(path)), m_blocks(std::move(blocks)), m_marks(std::move(marks)), m_seal(seal),
      m_mustDiffer(mustDiffer), m_mustDifferStamp(mustDifferStamp), m_outputSize(outputSize)
{
    m_thread = std::thread([this] { write(); });
}

EarlySave::~EarlySave()
{
    cancel();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void EarlySave::wait() noexcept
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ended.wait(lock, [&] { return m_done; });
}

std::optional<fileio::File> EarlySave::take() noexcept
{
    wait();
    std::optional<fileio::File> file;
    if (m_file) {
        file.emplace(std::move(*m_file));
        m_file.reset();
    }
    return file;
}

void EarlySave::write() noexcept
{
    std::optional<fileio::File> written;
    try {
        fileio::File file =
            fileio::File::createForSave(m_path, m_mustDiffer, m_mustDifferStamp, m_outputSize);
        // Written in place, the earlier output would be gone with the first byte, whether or not
        // the walk then asks for this output.
        if (file.replaces() && !m_stop.load()) {
            writeBlocks(file);
            if (!m_stop.load()) {
                written.emplace(std::move(file));
            }
        }
    } catch (...) {
        // Dropped unnamed on the way out; the save makes the output again and tells what fails.
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (written) {
        m_file.emplace(std::move(*written));
    }
    m_done = true;
    m_ended.notify_all();
}

void EarlySave::writeBlocks(fileio::File &file)
{
    const std::size_t blocks = m_blocks.size();
    if (blocks == 0) {
        return;
    }
    std::vector<std::uint64_t> offsets(blocks + 1, 0);
    std::size_t bufferBytes = 1;
    std::size_t viewsPerSlot = 1;
    for (std::size_t k = 0; k < blocks; ++k) {
        const AheadBlock &b = m_blocks[k];
        offsets[k + 1] = offsets[k] + b.bytes;
        if (b.bytes <= kAheadBlockBytes) {
            bufferBytes = std::max(bufferBytes, b.bytes);
        }
        viewsPerSlot = std::max(viewsPerSlot, b.lines);
    }
    const std::size_t workers = blocks > 1 ? std::min<std::size_t>(kCopyWorkers, workerCount()) : 0;
    const std::size_t slots = std::min(blocks, std::max<std::size_t>(workers, 1) + kSlotsAhead);
    const std::unique_ptr<char, FreeDeleter> buffers(
        static_cast<char *>(std::malloc(checkedMultiply(slots, bufferBytes))));
    const std::unique_ptr<std::string_view, FreeDeleter> views(
        static_cast<std::string_view *>(std::malloc(
            checkedMultiply(checkedMultiply(slots, viewsPerSlot), sizeof(std::string_view)))));
    if (!buffers || !views) {
        throw Stopped();
    }
    // The bytes just copied must still be those that were cut and searched.
    auto checkCopied = [&](const AheadBlock &b) {
        if (m_seal.covers(b.begin) &&
            !m_seal.holds(m_seal.offsetOf(b.begin), m_seal.offsetOf(b.end))) {
            throw Stopped();
        }
    };
    const std::uint8_t *const marks = m_marks.get();
    WriteBack writeBack(file);
    runPipelined(
        blocks, slots, workers,
        [&](std::size_t item, std::size_t slot) {
            if (m_stop.load(std::memory_order_relaxed)) {
                throw Stopped();
            }
            const AheadBlock &b = m_blocks[item];
            if (b.bytes > kAheadBlockBytes) {
                return; // one line, written straight from the text
            }
            if (b.bytes == 0) {
                return; // every line of it goes: nothing of it is written, nothing to prove
            }
            std::string_view *const lines = views.get() + slot * viewsPerSlot;
            // Cut by the load's rule, the same bytes give the same lines; others are a change.
            if (cutLines(b.begin, static_cast<std::size_t>(b.end - b.begin), lines, b.lines) !=
                b.lines) {
                throw Stopped();
            }
            char *const start = buffers.get() + slot * bufferBytes;
            char *out = start;
            const char *const limit = start + b.bytes;
            for (std::size_t j = 0; j != b.lines; ++j) {
                if (marks[b.firstLine + j] != 0) {
                    continue;
                }
                const std::string_view line = lines[j];
                if (static_cast<std::size_t>(limit - out) < line.size() + sizeof kLineBreak) {
                    throw Stopped();
                }
                std::memcpy(out, line.data(), line.size());
                out += line.size();
                *out++ = kLineBreak[0];
                *out++ = kLineBreak[1];
            }
            if (out != limit) {
                throw Stopped();
            }
            checkCopied(b);
        },
        [&](std::size_t item, std::size_t slot) {
            writeBack.beforeBlock(item, offsets);
            const AheadBlock &b = m_blocks[item];
            if (b.bytes == 0) {
                return;
            }
            if (b.bytes <= kAheadBlockBytes) {
                file.writeAll(buffers.get() + slot * bufferBytes, b.bytes);
                return;
            }
            const std::size_t size = b.bytes - sizeof kLineBreak;
            if (static_cast<std::size_t>(b.end - b.begin) < size) {
                throw Stopped();
            }
            file.writeAll(b.begin, size);
            checkCopied(b);
            file.writeAll(kLineBreak, sizeof kLineBreak);
        });
    // The rest goes on its way to the disk now, while the run checks the chosen file once more:
    // the flush that names the output then has little left to wait for.
    writeBack.request(offsets[blocks]);
}

} // namespace korvani::detail
