/*
 * Checks the committed icon file's byte layout, and checks the checker that judges it. The fixture
 * tests read the file and ask icoLayoutProblems for departures from the sizes in kSizes, then
 * compare the first stored image with its PNG on disk. The parameterized test starts from the same
 * file, spoils a copy in memory with one row of kCorruptions and expects a problem containing that
 * row's text. The rows find their bytes through the entry and image offset helpers, so they depend
 * on the file being well formed before it is spoiled.
 */
#include "resources/icolayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace korvani::test {
namespace {

// The order is that of the directory entries, so a size's position gives the 1-based image number
// used below: 256 is image 1 and 16 is image 6.
constexpr std::array<int, 6> kSizes{256, 128, 64, 48, 32, 16};

const std::string kResources = KORVANI_RESOURCES_DIR;

// Each line gets its own leading newline, so the list starts below the message it is appended to;
// an empty list gives an empty string.
std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "\n  " + line;
    return text;
}

// The committed file must be what tools/make-icon.sh assembles from the committed PNGs.
class CommittedIcon : public ::testing::Test
{
protected:
    const std::vector<std::uint8_t> m_ico = readFileBytes(kResources + "/korvani.ico");
};

TEST_F(CommittedIcon, HasTheSixImagesInOrderPackedWithoutGaps)
{
    const std::vector<std::string> problems = icoLayoutProblems(m_ico, kSizes);
    EXPECT_TRUE(problems.empty()) << "resources/korvani.ico:" << joined(problems);
}

TEST_F(CommittedIcon, StoresTheCommittedLargestPngByteForByte)
{
    const IcoDirectory dir = readIcoDirectory(m_ico);
    ASSERT_FALSE(dir.entries.empty());
    // An entry pointing outside the file gives an empty span, which the four-iterator std::equal
    // below reports as different because the lengths are compared too.
    const std::span<const std::uint8_t> image = icoImage(m_ico, dir.entries.front());
    const std::vector<std::uint8_t> png = readFileBytes(kResources + "/icons/korvani-256.png");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), png.begin(), png.end()))
        << "the ICO's 256 px image differs from resources/icons/korvani-256.png; run "
           "tools/make-icon.sh";
}

TEST(IcoSizes, BitmapImageBytesCountTheMaskRowsPaddedTo32Bits)
{
    // 48 pixels need 6 mask bytes a row, padded to 8; 16 need 2, padded to 4.
    EXPECT_EQ(andMaskRowBytes(48), 8u);
    EXPECT_EQ(andMaskRowBytes(16), 4u);
    EXPECT_EQ(andMaskRowBytes(32), 4u);
    // 32 pixels fill one 4-byte unit exactly; the 33rd needs a fifth byte, which pads the row to
    // 8.
    EXPECT_EQ(andMaskRowBytes(33), 8u);
    EXPECT_EQ(dibImageBytes(48), 40u + 48u * 48u * 4u + 8u * 48u);
    EXPECT_EQ(dibImageBytes(128), 40u + 128u * 128u * 4u + 16u * 128u);
}

// Each case spoils one property of a well-formed copy of the committed icon; the checker must
// name it, or the test above could pass on a broken file.
struct Corruption
{
    const char *name;
    std::function<void(std::vector<std::uint8_t> &)> apply;
    // Matched as a substring, so a row may give only the beginning of the message.
    const char *expectedProblem;
};

// Low byte first, as ICO fields are stored; at() throws on an offset past the end instead of
// writing there.
void put16(std::vector<std::uint8_t> &b, std::size_t at, unsigned value)
{
    b.at(at) = static_cast<std::uint8_t>(value);
    b.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t value)
{
    put16(b, at, value & 0xffff);
    put16(b, at + 2, value >> 16);
}

// Each byte is widened before its shift, since a byte promoted to int and shifted by 24 could
// reach the sign bit.
std::uint32_t get32(const std::vector<std::uint8_t> &b, std::size_t at)
{
    return static_cast<std::uint32_t>(b.at(at)) | static_cast<std::uint32_t>(b.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(b.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(b.at(at + 3)) << 24;
}

// Directory entry of image @p n (1-based) and the start of that image.
std::size_t entryAt(int n)
{
    // A 6-byte header precedes the 16-byte entries, so image 5's entry starts at 6 + 16 * 4 = 70.
    // Counting from 0 would wrap around.
    return 6 + 16 * static_cast<std::size_t>(n - 1);
}

std::size_t imageAt(const std::vector<std::uint8_t> &b, int n)
{
    // The offset is read from the buffer as it is now, so a row that has already changed the entry
    // gets the new position.
    return get32(b, entryAt(n) + 12);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Corruption's namespace.
void PrintTo(const Corruption &corruption, std::ostream *out)
{
    *out << corruption.name;
}

class CorruptedIcon : public ::testing::TestWithParam<Corruption>
{
};

TEST_P(CorruptedIcon, IsReported)
{
    std::vector<std::uint8_t> ico = readFileBytes(kResources + "/korvani.ico");
    // Without this, a fault already in the file could supply the expected message and the row
    // would prove nothing.
    ASSERT_TRUE(icoLayoutProblems(ico, kSizes).empty());
    GetParam().apply(ico);

    const std::vector<std::string> problems = icoLayoutProblems(ico, kSizes);
    // One changed byte may upset several checks, so other problems may be listed beside the
    // expected one.
    const bool named = std::any_of(problems.begin(), problems.end(), [](const std::string &p) {
        return p.find(GetParam().expectedProblem) != std::string::npos;
    });
    EXPECT_TRUE(named) << "want a problem containing \"" << GetParam().expectedProblem
                       << "\", got:" << joined(problems);
}

// PNG fields are big-endian, unlike the ICO's: the width is at bytes 16 to 19 of the image, so 256
// is 00 00 01 00 and setting byte 19 to 255 gives 511.
const Corruption kCorruptions[] = {
    {"HeaderReservedSet", [](auto &b) { put16(b, 0, 1); }, "header: reserved is 1"},
    {"CursorType", [](auto &b) { put16(b, 2, 2); }, "header: type (1 is icon) is 2"},
    {"FiveImages", [](auto &b) { put16(b, 4, 5); }, "header: image count is 5, want 6"},
    {"LargestWidthNot0", [](auto &b) { b[entryAt(1)] = 255; },
     "image 1 (256 px): width byte is 255, want 0"},
    {"HeightByteWrong", [](auto &b) { b[entryAt(2) + 1] = 127; },
     "image 2 (128 px): height byte is 127, want 128"},
    {"EntriesSwapped",
     [](auto &b) {
         std::swap_ranges(b.begin() + entryAt(5), b.begin() + entryAt(6), b.begin() + entryAt(6));
     },
     "image 5 (32 px): width byte is 16, want 32"},
    {"PaletteCount", [](auto &b) { b[entryAt(3) + 2] = 16; },
     "image 3 (64 px): colour count is 16"},
    {"EntryReserved", [](auto &b) { b[entryAt(4) + 3] = 1; }, "image 4 (48 px): reserved is 1"},
    {"NoPlanes", [](auto &b) { put16(b, entryAt(5) + 4, 0); }, "image 5 (32 px): planes is 0"},
    {"TwentyFourBits", [](auto &b) { put16(b, entryAt(6) + 6, 24); },
     "image 6 (16 px): bits per pixel is 24"},
    {"GapBeforeImage4", [](auto &b) { put32(b, entryAt(4) + 12, get32(b, entryAt(4) + 12) + 4); },
     "image 4 (48 px): offset is"},
    {"FirstImageNotPng", [](auto &b) { b[imageAt(b, 1) + 1] = 'X'; },
     "image 1 (256 px): not a PNG"},
    {"PngWidth", [](auto &b) { b[imageAt(b, 1) + 19] = 255; },
     "image 1 (256 px): PNG width is 511"},
    {"PngSixteenBits", [](auto &b) { b[imageAt(b, 1) + 24] = 16; },
     "image 1 (256 px): PNG bit depth is 16"},
    {"PngWithoutAlpha", [](auto &b) { b[imageAt(b, 1) + 25] = 2; },
     "image 1 (256 px): PNG colour type (6 is RGBA) is 2"},
    {"PngCutShort",
     [](auto &b) {
         // The PNG loses its last byte and all later offsets drop by one, so the images stay
         // packed and only the missing end is wrong.
         put32(b, entryAt(1) + 8, get32(b, entryAt(1) + 8) - 1);
         put32(b, entryAt(2) + 12, get32(b, entryAt(2) + 12) - 1);
         // The offset lowered just above now points at the PNG's last byte; erasing before
         // lowering it would take the first byte of image 2 instead.
         b.erase(b.begin() + imageAt(b, 2));
         for (int n = 3; n <= 6; ++n)
             put32(b, entryAt(n) + 12, get32(b, entryAt(n) + 12) - 1);
     },
     "image 1 (256 px): the image's bytes do not end with the PNG's IEND chunk"},
    {"BitmapV4Header", [](auto &b) { put32(b, imageAt(b, 2), 108); },
     "image 2 (128 px): biSize is 108"},
    {"BitmapWidth", [](auto &b) { put32(b, imageAt(b, 3) + 4, 32); },
     "image 3 (64 px): biWidth is 32"},
    {"BitmapHeightWithoutMask", [](auto &b) { put32(b, imageAt(b, 4) + 8, 48); },
     "image 4 (48 px): biHeight is 48, want 96"},
    {"BitmapPlanes", [](auto &b) { put16(b, imageAt(b, 5) + 12, 2); },
     "image 5 (32 px): biPlanes is 2"},
    {"BitmapPaletted", [](auto &b) { put16(b, imageAt(b, 6) + 14, 8); },
     "image 6 (16 px): biBitCount is 8"},
    {"BitmapCompressed", [](auto &b) { put32(b, imageAt(b, 6) + 16, 3); },
     "image 6 (16 px): biCompression is 3"},
    {"BitmapWithoutMask",
     [](auto &b) {
         // The last image loses its mask; the file shrinks with it, so only the size is wrong.
         const std::uint32_t mask = 4 * 16;
         // The mask is 16 rows of 4 bytes, so the size falls from 40 + 1024 + 64 = 1128 to 1064.
         put32(b, entryAt(6) + 8, get32(b, entryAt(6) + 8) - mask);
         b.resize(b.size() - mask);
     },
     "image 6 (16 px): byte size (header, pixels, AND mask) is 1064, want 1128"},
    {"TrailingBytes", [](auto &b) { b.insert(b.end(), 3, 0); },
     "file: 3 bytes after the last image"},
    {"Truncated", [](auto &b) { b.resize(b.size() - 100); }, "image 6 (16 px): runs past the end"},
    {"EndsInDirectory", [](auto &b) { b.resize(entryAt(3) + 5); },
     "file: ends inside the directory"},
    {"NoHeader", [](auto &b) { b.resize(4); }, "file: too short for an ICO header"},
};

// The row names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(IcoLayout, CorruptedIcon, ::testing::ValuesIn(kCorruptions),
                         [](const auto &instance) { return std::string(instance.param.name); });

} // namespace
} // namespace korvani::test
