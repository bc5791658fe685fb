/*
 * Cuts a run of bytes into blocks of 256 KiB, hashes each one, and later hashes them again at the
 * same address to tell whether they changed. ContentSeal::of fills the table of hashes, and both
 * forms of holds compare against it through blockHolds. A seal keeps the pointer and no copy of
 * the bytes, so the run must stay readable for as long as it is checked.
 */
#include "removal/contentseal.h"

#include "removal/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace korvani::detail {

namespace {

// The primes and the round of a well-known 64-bit hash: each round is a bijection of the lane's
// state and of the word it takes in, so one changed word always changes its lane.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

constexpr std::uint64_t rotl(std::uint64_t x, int r) noexcept
{
    // r must lie in 1 to 63: at 0 the right shift would be by 64, which is undefined.
    return (x << r) | (x >> (64 - r));
}

constexpr std::uint64_t round(std::uint64_t lane, std::uint64_t word) noexcept
{
    return rotl(lane + word * kPrime2, 31) * kPrime1;
}

constexpr std::uint64_t merge(std::uint64_t hash, std::uint64_t lane) noexcept
{
    return (hash ^ round(0, lane)) * kPrime1 + kPrime4;
}

// Reads through memcpy: the bytes are neither aligned nor ours, and another program may be
// changing them meanwhile, so each is read exactly once into a value of our own.
inline std::uint64_t word(const char *p) noexcept
{
    std::uint64_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Below this many blocks, one thread hashes faster than several can be started.
constexpr std::size_t kParallelBlocks = 64;

} // namespace

std::uint64_t hashBytes(const char *data, std::size_t size) noexcept
{
    const char *p = data;
    const char *const end = data + size;
    std::uint64_t hash;
    // Four lanes take 32 bytes a turn, and the tail goes in smaller steps: 45 bytes give one turn,
    // one word of 8 and 5 single bytes.
    if (size >= 32) {
        std::uint64_t a = kPrime1 + kPrime2;
        std::uint64_t b = kPrime2;
        std::uint64_t c = 0;
        std::uint64_t d = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            a = round(a, word(p));
            b = round(b, word(p + 8));
            c = round(c, word(p + 16));
            d = round(d, word(p + 24));
        }
        hash = rotl(a, 1) + rotl(b, 7) + rotl(c, 12) + rotl(d, 18);
        hash = merge(merge(merge(merge(hash, a), b), c), d);
    } else {
        hash = kPrime5;
    }
    hash += static_cast<std::uint64_t>(size);
    for (; end - p >= 8; p += 8) {
        hash = rotl(hash ^ round(0, word(p)), 27) * kPrime1 + kPrime4;
    }
    for (; p != end; ++p) {
        // Through unsigned char, since a plain char may be signed and a byte from 0x80 up would
        // then extend to a negative value.
        hash = rotl(hash ^ (static_cast<std::uint64_t>(static_cast<unsigned char>(*p)) * kPrime5),
                    11) *
               kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    hash *= kPrime3;
    hash ^= hash >> 32;
    return hash;
}

ContentSeal ContentSeal::of(const char *data, std::size_t size)
{
    return of(data, size, nullptr);
}

ContentSeal ContentSeal::of(const char *data, std::size_t size, const BlockVisitor &visit)
{
    ContentSeal seal;
    if (data == nullptr || size == 0) {
        return seal;
    }
    // Rounded up, so a short last block has its own hash: 600 KiB give 3 blocks, the last of 88
    // KiB.
    seal.m_hashes.resize((size + kBlockSize - 1) / kBlockSize);
    seal.m_data = data;
    seal.m_size = size;
    const std::size_t blocks = seal.m_hashes.size();
    const std::size_t slices = blocks >= kParallelBlocks ? workerCount() : 1;
    runSlices(slices, [&](std::size_t k) {
        // Neighbouring slices share their bound, so each block falls to exactly one: 100 blocks in
        // 8 slices give 0 to 11, then 12 to 24. Each hash thus has a single writer and needs no
        // lock.
        for (std::size_t block = blocks * k / slices; block < blocks * (k + 1) / slices; ++block) {
            const std::size_t from = block * kBlockSize;
            const std::size_t to = from + std::min(kBlockSize, size - from);
            seal.m_hashes[block] = hashBytes(data + from, to - from);
            if (visit) {
                visit(block, from, to);
            }
        }
    });
    return seal;
}

bool ContentSeal::blockHolds(std::size_t block) const noexcept
{
    // The block must be below the number of hashes, or m_size - from would wrap.
    const std::size_t from = block * kBlockSize;
    return hashBytes(m_data + from, std::min(kBlockSize, m_size - from)) == m_hashes[block];
}

bool ContentSeal::holds() const
{
    const std::size_t blocks = m_hashes.size();
    const std::size_t slices = blocks >= kParallelBlocks ? workerCount() : 1;
    std::atomic<bool> all{true};
    runSlices(slices, [&](std::size_t k) {
        // The flag only ends the other slices early; one that still reads true just hashes another
        // block.
        for (std::size_t block = blocks * k / slices;
             block < blocks * (k + 1) / slices && all.load(std::memory_order_relaxed); ++block) {
            if (!blockHolds(block)) {
                all.store(false, std::memory_order_relaxed);
            }
        }
    });
    return all.load();
}

bool ContentSeal::holds(std::size_t from, std::size_t to) const noexcept
{
    if (m_data == nullptr || from >= to) {
        return true;
    }
    // The end is exclusive, so its last byte picks the block: a range ending at 262144 checks
    // block 0 and not block 1.
    const std::size_t last = (std::min(to, m_size) - 1) / kBlockSize;
    for (std::size_t block = from / kBlockSize; block <= last; ++block) {
        if (!blockHolds(block)) {
            return false;
        }
    }
    return true;
}

} // namespace korvani::detail
