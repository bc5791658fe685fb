#pragma once

// A seal over bytes that another program may change under us: a mapping of a file shows every
// write to it at once, whether or not the file's times tell. The seal keeps a 64-bit hash of
// each block of the bytes as they were when it was taken; checking a range again later proves
// that the bytes read in between were those same bytes, unless they were changed and changed
// back between the two looks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace korvani::detail {

/// A 64-bit hash of the \p size bytes at \p data: any change to them leaves it unchanged only by a
/// chance of about 2^-64.
std::uint64_t hashBytes(const char *data, std::size_t size) noexcept;

/// The hashes of consecutive blocks of one run of bytes.
class ContentSeal
{
public:
    /// The bytes each hash covers, but for the last block. A power of two.
    static constexpr std::size_t kBlockSize = std::size_t{256} << 10;

    /// Seals nothing: every check holds.
    ContentSeal() = default;

    /// Hashes every block of the \p size bytes at \p data, on several threads when there are
    /// many. Throws std::bad_alloc when there is no room for the hashes.
    static ContentSeal of(const char *data, std::size_t size);

    /// Calls \p visit(block, from, to) for each block, bytes [from, to), right after hashing it
    /// and on the same thread, while those bytes are still in that core's cache: another pass
    /// over the bytes costs next to nothing then. Several blocks are visited at once.
    using BlockVisitor = std::function<void(std::size_t, std::size_t, std::size_t)>;
    static ContentSeal of(const char *data, std::size_t size, const BlockVisitor &visit);

    /// True when nothing is sealed.
    bool empty() const noexcept { return m_data == nullptr; }

    /// True when every block still hashes as it did, and so do those of \p other, which must
    /// have been taken of the same bytes.
    bool sameAs(const ContentSeal &other) const noexcept { return m_hashes == other.m_hashes; }

    /// Hashes every block again, on several threads when there are many; true when all are as
    /// sealed.
    bool holds() const;

    /// Hashes again the blocks that bytes [\p from, \p to) of the sealed run lie in; true when
    /// they are as sealed. Safe to call from several threads at once.
    bool holds(std::size_t from, std::size_t to) const noexcept;

    /// True when \p bytes lie within the sealed run.
    bool covers(const char *bytes) const noexcept
    {
        return m_data != nullptr && bytes >= m_data && bytes < m_data + m_size;
    }

    /// Where \p bytes, which must lie within the sealed run or at its end, stand in it.
    std::size_t offsetOf(const char *bytes) const noexcept
    {
        return static_cast<std::size_t>(bytes - m_data);
    }

private:
    bool blockHolds(std::size_t block) const noexcept;

    const char *m_data = nullptr;
    std::size_t m_size = 0;
    std::vector<std::uint64_t> m_hashes;
};

} // namespace korvani::detail
