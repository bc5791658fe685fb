#include "linelist.h"

#include "errors.h"
#include "linecutter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace korvani {

namespace {

// Output is built and written in pieces of this size: it stays in the cache between the copy and
// the write, and the list needs no second copy of the file.
constexpr std::size_t kWriteChunk = std::size_t{4} << 20;

constexpr char kLineBreak[] = {'\r', '\n'};

struct LoadedBytes
{
    char *data = nullptr;
    std::size_t size = 0;
};

} // namespace

void TLineList::FreeDeleter::operator()(char *p) const noexcept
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
    const std::size_t count = detail::countLines(buffer.get(), size);
    if (count > static_cast<std::size_t>(kMaxLines)) {
        throw OutOfMemoryError("the file has " + std::to_string(count) +
                               " lines, more than a list can index");
    }
    std::vector<std::string_view> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc &) {
        throw OutOfMemoryError("no memory for " + std::to_string(count) + " lines");
    }
    detail::cutLines(buffer.get(), size, entries.data());

    m_entries = std::move(entries);
    m_buffer = std::move(buffer);
    m_gapBegin = m_entries.size();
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
    return m_entries[physicalIndex(index)];
}

void TLineList::Delete(std::int32_t index)
{
    if (index < 0 || index >= Count()) {
        throw IndexError(index);
    }
    // Move the gap so that it ends just at the deleted entry, then widen it over that entry.
    // Deleting from the last line towards the first moves each kept entry at most once.
    const auto i = static_cast<std::size_t>(index);
    auto *entries = m_entries.data();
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

    const std::size_t lines = m_entries.size() - m_gapSize;
    std::uint64_t total = 2 * static_cast<std::uint64_t>(lines);
    for (const std::string_view line : m_entries) {
        total += line.size();
    }
    for (std::size_t k = m_gapBegin; k < m_gapBegin + m_gapSize; ++k) {
        total -= m_entries[k].size();
    }
    if (total == 0) {
        return;
    }

    const std::size_t chunkSize = static_cast<std::size_t>(
        std::min<std::uint64_t>(total, static_cast<std::uint64_t>(kWriteChunk)));
    Buffer chunk(static_cast<char *>(std::malloc(chunkSize)));
    if (!chunk) {
        throw OutOfMemoryError("no memory for the output text");
    }

    char *const begin = chunk.get();
    char *const limit = begin + chunkSize;
    char *out = begin;
    auto flush = [&] {
        file.writeAll(begin, static_cast<std::size_t>(out - begin));
        out = begin;
    };
    auto put = [&](const char *data, std::size_t size) {
        while (size > 0) {
            if (out == limit) {
                flush();
            }
            const std::size_t room = static_cast<std::size_t>(limit - out);
            const std::size_t n = size < room ? size : room;
            std::memcpy(out, data, n);
            out += n;
            data += n;
            size -= n;
        }
    };
    auto putLines = [&](const std::string_view *first, const std::string_view *last) {
        for (; first != last; ++first) {
            if (static_cast<std::size_t>(limit - out) >= first->size() + 2) {
                std::memcpy(out, first->data(), first->size());
                out += first->size();
                out[0] = '\r';
                out[1] = '\n';
                out += 2;
            } else {
                put(first->data(), first->size());
                put(kLineBreak, sizeof kLineBreak);
            }
        }
    };
    const std::string_view *entries = m_entries.data();
    putLines(entries, entries + m_gapBegin);
    putLines(entries + m_gapBegin + m_gapSize, entries + m_entries.size());
    flush();
}

} // namespace korvani
