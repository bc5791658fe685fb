#include "removal/contentseal.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

namespace korvani::detail {
namespace {

// Every byte, changed alone, and at every length around the hash's stripes and words.
TEST(ContentSeal, EveryChangedByteChangesTheHash)
{
    std::mt19937 random(7);
    for (std::size_t size : {1u, 7u, 8u, 31u, 32u, 33u, 100u, 257u}) {
        std::string bytes(size, '\0');
        for (char &c : bytes) {
            c = static_cast<char>(random());
        }
        const std::uint64_t sealed = hashBytes(bytes.data(), bytes.size());
        for (std::size_t i = 0; i < size; ++i) {
            for (int flip : {0x01, 0x80, 0xFF}) {
                std::string changed = bytes;
                changed[i] = static_cast<char>(changed[i] ^ flip);
                EXPECT_NE(hashBytes(changed.data(), changed.size()), sealed)
                    << "size " << size << ", byte " << i << ", flip " << flip;
            }
        }
    }
}

TEST(ContentSeal, SwappedWordsAndMovedBreaksChangeTheHash)
{
    const std::string text = "Zeile 1\nZeile 2\nZeile 3\nZeile 4\n";
    std::string swapped = text;
    std::swap_ranges(swapped.begin(), swapped.begin() + 8, swapped.begin() + 8);
    std::string moved = text;
    std::swap(moved[7], moved[6]);
    const std::uint64_t sealed = hashBytes(text.data(), text.size());
    EXPECT_NE(hashBytes(swapped.data(), swapped.size()), sealed);
    EXPECT_NE(hashBytes(moved.data(), moved.size()), sealed);
}

// A change is found in the block it lies in, and in no range that leaves that block out.
TEST(ContentSeal, RangesAreCheckedByTheBlocksTheyTouch)
{
    constexpr std::size_t kBlock = ContentSeal::kBlockSize;
    std::string bytes(kBlock * 3 + 100, 'x');
    const ContentSeal seal = ContentSeal::of(bytes.data(), bytes.size());
    ASSERT_TRUE(seal.holds());
    bytes[kBlock + 5] = '\n';
    EXPECT_FALSE(seal.holds());
    EXPECT_FALSE(seal.holds(kBlock - 1, kBlock + 1));     // reaches one byte into the changed block
    EXPECT_TRUE(seal.holds(0, kBlock));                   // ends just before it
    EXPECT_FALSE(seal.holds(kBlock * 2 - 1, kBlock * 2)); // its last byte
    EXPECT_TRUE(seal.holds(kBlock * 2, bytes.size()));    // the blocks behind it
    EXPECT_TRUE(seal.holds(10, 10));                      // an empty range
    bytes[kBlock + 5] = 'x';
    EXPECT_TRUE(seal.holds()); // changed and changed back: unseen, as the seal promises
    EXPECT_TRUE(ContentSeal().holds());
}

} // namespace
} // namespace korvani::detail
