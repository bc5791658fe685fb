#include "linelist.h"

#include "errors.h"
#include "linecutter.h"
#include "parallel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace korvani {

namespace {

// Output is built and written in pieces of this size: it stays in the cache between the copy and
// the write, and the list needs no second copy of the file.
constexpr std::size_t kWriteChunk = std::size_t{4} << 20;

constexpr char kLineBreak[] = {'\r', '\n'};

// Below this, one thread cuts faster than several can be started.
constexpr std::size_t kParallelCutBytes = std::size_t{16} << 20;

// The output text, every kept line followed by CR LF, handed out piece by piece into buffers of
// any size; a line may be split over pieces.
class OutputText
{
public:
    OutputText(const std::string_view *first, const std::string_view *gapBegin,
               const std::string_view *gapEnd, const std::string_view *end) noexcept
        : m_line(first == gapBegin ? gapEnd : first), m_gapBegin(gapBegin), m_gapEnd(gapEnd),
          m_end(end)
    {
    }

    bool done() const noexcept { return m_line == m_end; }

    /// Copies the next bytes of the text into \p out, at most \p size; returns how many, which
    /// is 0 only once the text is done.
    std::size_t fill(char *out, std::size_t size) noexcept
    {
        char *p = out;
        char *const limit = out + size;
        while (p != limit && m_line != m_end) {
            const std::string_view line = *m_line;
            if (m_offset == 0 && static_cast<std::size_t>(limit - p) >= line.size() + 2) {
                std::memcpy(p, line.data(), line.size());
                p += line.size();
                *p++ = kLineBreak[0];
                *p++ = kLineBreak[1];
                next();
                continue;
            }
            const std::size_t whole = line.size() + sizeof kLineBreak;
            while (m_offset < whole && p != limit) {
                if (m_offset < line.size()) {
                    const std::size_t n =
                        std::min(line.size() - m_offset, static_cast<std::size_t>(limit - p));
                    std::memcpy(p, line.data() + m_offset, n);
                    p += n;
                    m_offset += n;
                } else {
                    *p++ = kLineBreak[m_offset++ - line.size()];
                }
            }
            if (m_offset == whole) {
                next();
            }
        }
        return static_cast<std::size_t>(p - out);
    }

private:
    void next() noexcept
    {
        m_offset = 0;
        if (++m_line == m_gapBegin) {
            m_line = m_gapEnd;
        }
    }

    const std::string_view *m_line;
    const std::string_view *m_gapBegin;
    const std::string_view *m_gapEnd;
    const std::string_view *m_end;
    std::size_t m_offset = 0; // bytes of the current line and its break already handed out
};

// Waits for a thread that is still running when its scope is left by an exception.
class JoinOnExit
{
public:
    explicit JoinOnExit(std::thread &thread) noexcept : m_thread(thread) {}
    ~JoinOnExit()
    {
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    JoinOnExit(const JoinOnExit &) = delete;
    JoinOnExit &operator=(const JoinOnExit &) = delete;

private:
    std::thread &m_thread;
};

} // namespace

void TLineList::FreeDeleter::operator()(void *p) const noexcept
{
    std::free(p);
}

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
    fileio::File file = fileio::File::openForLoad(path);
    const fileio::FileIdentity identity = file.identity();

    // Read to the end, whatever size the file claimed: it may be longer (or a /proc file that
    // claims nothing at all).
    std::size_t capacity = static_cast<std::size_t>(file.sizeHint()) + 1;
    Buffer buffer(fileio::allocateLargeBuffer(capacity));
    if (!buffer) {
        throw OutOfMemoryError("no memory for the file's " + std::to_string(capacity) + " bytes");
    }
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            const std::size_t grown = capacity + std::max(capacity, std::size_t{1} << 16);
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
    adopt(std::move(buffer), size, identity);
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
    adopt(std::move(buffer), text.size(), {});
}

void TLineList::adopt(Buffer buffer, std::size_t size, fileio::FileIdentity source)
{
    // Large buffers are cut by several threads, each taking a run of whole lines: they count
    // first, so that each knows where its views go and no view array has to grow.
    const char *const data = buffer.get();
    const std::size_t slices = size >= kParallelCutBytes ? detail::workerCount() : 1;
    std::vector<std::size_t> starts(slices + 1, size);
    starts[0] = 0;
    for (std::size_t k = 1; k < slices; ++k) {
        starts[k] = detail::nextLineStart(data, size, std::max(starts[k - 1], size / slices * k));
    }
    std::vector<std::size_t> firstLine(slices + 1, 0);
    detail::runSlices(slices, [&](std::size_t k) {
        firstLine[k + 1] = detail::countLines(data + starts[k], starts[k + 1] - starts[k]);
    });
    for (std::size_t k = 0; k < slices; ++k) {
        firstLine[k + 1] += firstLine[k];
    }
    const std::size_t count = firstLine[slices];
    if (count > static_cast<std::size_t>(kMaxLines)) {
        throw OutOfMemoryError("the file has " + std::to_string(count) +
                               " lines, more than a list can index");
    }
    // Views are trivially copyable, so raw storage that the cutters fill is enough; the pages
    // are first touched by the thread that fills them.
    Entries entries(reinterpret_cast<std::string_view *>(
        fileio::allocateLargeBuffer(std::max<std::size_t>(count, 1) * sizeof(std::string_view))));
    if (!entries) {
        throw OutOfMemoryError("no memory for " + std::to_string(count) + " lines");
    }
    std::string_view *const views = entries.get();
    detail::runSlices(slices, [&](std::size_t k) {
        detail::cutLines(data + starts[k], starts[k + 1] - starts[k], views + firstLine[k]);
    });

    m_entries = std::move(entries);
    m_buffer = std::move(buffer);
    m_slots = count;
    m_bytes = size;
    m_gapBegin = count;
    m_gapSize = 0;
    m_source = source;
}

std::size_t TLineList::physicalIndex(std::int32_t index) const noexcept
{
    const auto i = static_cast<std::size_t>(index);
    return i < m_gapBegin ? i : i + m_gapSize;
}

std::string_view TLineList::Get(std::int32_t index) const
{
    if (index < 0 || index >= Count()) {
        throw IndexError(index);
    }
    return m_entries.get()[physicalIndex(index)];
}

void TLineList::Delete(std::int32_t index)
{
    if (index < 0 || index >= Count()) {
        throw IndexError(index);
    }
    // Move the gap so that it ends just at the deleted entry, then widen it over that entry.
    // Deleting from the last line towards the first moves each kept entry at most once.
    const auto i = static_cast<std::size_t>(index);
    std::string_view *const entries = m_entries.get();
    if (i < m_gapBegin) {
        std::move_backward(entries + i + 1, entries + m_gapBegin, entries + m_gapBegin + m_gapSize);
        m_gapBegin = i;
    } else {
        std::move(entries + m_gapBegin + m_gapSize, entries + i + m_gapSize, entries + m_gapBegin);
        m_gapBegin = i;
    }
    ++m_gapSize;
}

void TLineList::SaveToFile(const std::string &path) const
{
    try {
        save(path);
    } catch (const std::bad_alloc &) {
        throw OutOfMemoryError("memory ran out while saving \"" + path + "\"");
    }
}

void TLineList::save(const std::string &path) const
{
    fileio::File file = fileio::File::createForSave(path, m_source);

    const std::string_view *const entries = m_entries.get();
    OutputText text(entries, entries + m_gapBegin, entries + m_gapBegin + m_gapSize,
                    entries + m_slots);
    if (text.done()) {
        return;
    }
    // A small output needs no more than its own size, and no second piece.
    const std::uint64_t bound = m_bytes + 2 * static_cast<std::uint64_t>(Count());
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(bound, kWriteChunk));
    Buffer ready(static_cast<char *>(std::malloc(chunk)));
    Buffer spare(bound > chunk ? static_cast<char *>(std::malloc(chunk)) : nullptr);
    if (!ready || (bound > chunk && !spare)) {
        throw OutOfMemoryError("no memory for the output text");
    }
    // While one piece is being written, a helper thread copies the next one together.
    std::size_t readySize = text.fill(ready.get(), chunk);
    while (readySize > 0) {
        std::size_t spareSize = 0;
        std::thread builder;
        if (!text.done()) {
            try {
                builder = std::thread([&] { spareSize = text.fill(spare.get(), chunk); });
            } catch (const std::system_error &) {
                // No thread to be had: the next piece is copied after this write instead.
            }
        }
        JoinOnExit join(builder);
        file.writeAll(ready.get(), readySize);
        if (builder.joinable()) {
            builder.join();
        } else if (!text.done()) {
            spareSize = text.fill(spare.get(), chunk);
        }
        std::swap(ready, spare);
        readySize = spareSize;
    }
}

} // namespace korvani
