/*
 * Parses the header and directory of an ICO file held in memory and compares them, and the images
 * behind them, with the single layout expected for a list of sizes. icoLayoutProblems drives the
 * work: it reads the directory, keeps track of where the next image must begin, and hands the
 * first image to the PNG check and the later ones to the bitmap check. Findings collect as text in
 * one vector passed by reference. The byte readers do no bounds checking, so a caller must compare
 * lengths before using them.
 */
#include "resources/icolayout.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvani::test {

namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kBitmapInfoHeaderBytes = 40;
constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// An IEND chunk carries no data, so its twelve bytes are the same in every PNG and can be compared
// whole.
constexpr std::array<std::uint8_t, 12> kPngEnd{0,   0,   0,    0,    'I',  'E',
                                               'N', 'D', 0xae, 0x42, 0x60, 0x82};

std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// PNG stores its integers high byte first: 00 00 01 00 is 256 here, where le32 would give 65536.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
}

template <typename Want, typename Got>
void expectField(std::vector<std::string> &problems, const std::string &where, const char *field,
                 Got got, Want want)
{
    // The comparison happens in the type of the field read, so want must fit in Got. The message
    // prints want unconverted.
    if (got != static_cast<Got>(want)) {
        problems.push_back(where + ": " + field + " is " + std::to_string(got) + ", want " +
                           std::to_string(want));
    }
}

void checkPng(std::vector<std::string> &problems, const std::string &where,
              std::span<const std::uint8_t> png, int size)
{
    // Signature, then IHDR: length, type, width, height, depth, colour type, three more bytes.
    constexpr std::size_t ihdrEnd = 8 + 4 + 4 + 13;
    // The least length is 29 + 4 + 12 = 45 bytes: up to the end of IHDR, its CRC, and IEND.
    // Testing it first keeps every fixed offset below, and the step back from the end, inside the
    // span.
    if (png.size() < ihdrEnd + 4 + kPngEnd.size() ||
        !std::equal(kPngSignature.begin(), kPngSignature.end(), png.begin())) {
        problems.push_back(where + ": not a PNG");
        return;
    }
    // Stops here on a mismatch, since the offsets below would otherwise read fields out of some
    // other chunk.
    if (be32(png, 8) != 13 || !std::equal(png.begin() + 12, png.begin() + 16, "IHDR")) {
        problems.push_back(where + ": PNG does not begin with its IHDR chunk");
        return;
    }
    expectField(problems, where, "PNG width", be32(png, 16), size);
    expectField(problems, where, "PNG height", be32(png, 20), size);
    expectField(problems, where, "PNG bit depth", unsigned{png[24]}, 8);
    expectField(problems, where, "PNG colour type (6 is RGBA)", unsigned{png[25]}, 6);
    if (!std::equal(kPngEnd.begin(), kPngEnd.end(), png.end() - kPngEnd.size()))
        problems.push_back(where + ": the image's bytes do not end with the PNG's IEND chunk");
}

void checkDib(std::vector<std::string> &problems, const std::string &where,
              std::span<const std::uint8_t> dib, int size)
{
    if (dib.size() < kBitmapInfoHeaderBytes) {
        problems.push_back(where + ": too short for a BITMAPINFOHEADER");
        return;
    }
    expectField(problems, where, "biSize", le32(dib, 0), kBitmapInfoHeaderBytes);
    // Width and height are signed in this header, so a top-down bitmap with height bytes E0 FF FF
    // FF is reported as -32 and not as 4294967264.
    expectField(problems, where, "biWidth", static_cast<std::int32_t>(le32(dib, 4)), size);
    // The height counts the AND mask's rows as well as the pixels'.
    expectField(problems, where, "biHeight", static_cast<std::int32_t>(le32(dib, 8)), 2 * size);
    expectField(problems, where, "biPlanes", le16(dib, 12), 1);
    expectField(problems, where, "biBitCount", le16(dib, 14), 32);
    expectField(problems, where, "biCompression", le32(dib, 16), 0);
    // An exact match is wanted, so surplus bytes count as a problem too. For 16 px: 40 + 1024 + 64
    // = 1128.
    expectField(problems, where, "byte size (header, pixels, AND mask)", dib.size(),
                dibImageBytes(size));
}

} // namespace

IcoDirectory readIcoDirectory(std::span<const std::uint8_t> ico)
{
    IcoDirectory dir;
    if (ico.size() < kHeaderBytes)
        return dir;
    dir.reserved = le16(ico, 0);
    dir.type = le16(ico, 2);
    dir.count = le16(ico, 4);
    for (std::size_t i = 0; i < dir.count; ++i) {
        const std::size_t at = kHeaderBytes + i * kEntryBytes;
        // A partly present entry is dropped whole. With count 3 in 40 bytes, entries end at 22 and
        // 38, the third would end at 54, and two are returned.
        if (at + kEntryBytes > ico.size())
            break;
        dir.entries.push_back(IcoDirEntry{ico[at], ico[at + 1], ico[at + 2], ico[at + 3],
                                          le16(ico, at + 4), le16(ico, at + 6), le32(ico, at + 8),
                                          le32(ico, at + 12)});
    }
    return dir;
}

std::span<const std::uint8_t> icoImage(std::span<const std::uint8_t> ico, const IcoDirEntry &entry)
{
    // The order matters: the first test keeps the subtraction from wrapping. Adding the two 32-bit
    // fields instead could wrap, as offset 100 plus length 4294967295 gives 99.
    if (entry.imageOffset > ico.size() || entry.bytesInRes > ico.size() - entry.imageOffset)
        return {};
    // The result is a view into the caller's buffer, which must outlive it.
    return ico.subspan(entry.imageOffset, entry.bytesInRes);
}

std::vector<std::string> icoLayoutProblems(std::span<const std::uint8_t> ico,
                                           std::span<const int> sizes)
{
    std::vector<std::string> problems;
    if (ico.size() < kHeaderBytes) {
        problems.push_back("file: too short for an ICO header");
        return problems;
    }

    const IcoDirectory dir = readIcoDirectory(ico);
    expectField(problems, "header", "reserved", dir.reserved, 0);
    expectField(problems, "header", "type (1 is icon)", dir.type, 1);
    expectField(problems, "header", "image count", dir.count, sizes.size());
    if (dir.entries.size() < dir.count)
        problems.push_back("file: ends inside the directory");

    // Uses the count the header claims, so a wrong count is not reported again as a wrong offset.
    // Six images give 6 + 6 * 16 = 102.
    std::size_t expectedOffset = kHeaderBytes + dir.count * kEntryBytes;
    // Bounds the index for both lists; a difference in length has already been reported above.
    const std::size_t checked = std::min(dir.entries.size(), sizes.size());
    for (std::size_t i = 0; i < checked; ++i) {
        const IcoDirEntry &entry = dir.entries[i];
        const int size = sizes[i];
        const std::string where =
            "image " + std::to_string(i + 1) + " (" + std::to_string(size) + " px)";
        const unsigned sizeByte = size == 256 ? 0 : static_cast<unsigned>(size);

        // The bytes are widened so that the wanted value is not narrowed to fit them: a size of
        // 300 would otherwise become 44 and match a byte of 44.
        expectField(problems, where, "width byte", unsigned{entry.width}, sizeByte);
        expectField(problems, where, "height byte", unsigned{entry.height}, sizeByte);
        expectField(problems, where, "colour count", unsigned{entry.colourCount}, 0);
        expectField(problems, where, "reserved", unsigned{entry.reserved}, 0);
        expectField(problems, where, "planes", entry.planes, 1);
        expectField(problems, where, "bits per pixel", entry.bitCount, 32);
        // Each image follows the previous one without a gap or an overlap.
        expectField(problems, where, "offset", std::size_t{entry.imageOffset}, expectedOffset);
        // Continues from the stated offset, not the expected one, so a single misplaced image
        // yields one offset problem instead of one for each image after it.
        expectedOffset = std::size_t{entry.imageOffset} + entry.bytesInRes;

        const std::span<const std::uint8_t> image = icoImage(ico, entry);
        if (image.empty()) {
            problems.push_back(where + ": runs past the end of the file");
            continue;
        }
        if (i == 0)
            checkPng(problems, where, image, size);
        else
            checkDib(problems, where, image, size);
    }

    // With fewer entries than sizes, the bytes of unchecked images would be miscounted as
    // trailing. The second test also prevents the subtraction from wrapping when the last image
    // overruns the file.
    if (checked == sizes.size() && expectedOffset < ico.size()) {
        problems.push_back("file: " + std::to_string(ico.size() - expectedOffset) +
                           " bytes after the last image");
    }
    return problems;
}

std::size_t andMaskRowBytes(int size)
{
    // Rounds up to whole 32-bit words: 48 pixels need 6 bytes, but (48 + 31) / 32 * 4 gives 8.
    return (static_cast<std::size_t>(size) + 31) / 32 * 4;
}

std::size_t dibImageBytes(int size)
{
    // Four bytes per pixel, then one mask row per pixel row: 48 px gives 40 + 9216 + 384 = 9640.
    const auto n = static_cast<std::size_t>(size);
    return kBitmapInfoHeaderBytes + n * n * 4 + andMaskRowBytes(size) * n;
}

std::vector<std::uint8_t> readFileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    // The inner parentheses keep this from being parsed as a function declaration. Stream buffer
    // iterators skip no whitespace, so each byte arrives as stored.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read " + path);
    return bytes;
}

} // namespace korvani::test
