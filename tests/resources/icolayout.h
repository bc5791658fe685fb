#pragma once

// A reader of ICO files of its own, written from the format rather than taken from any toolkit,
// so that the committed icon is checked by something that did not make it. It lists every way a
// file departs from the layout the program's icon must have instead of stopping at the first, so
// that one look at a failing test shows all that is wrong.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvani::test {

/// One 16-byte entry of an ICO directory, fields in file order.
struct IcoDirEntry
{
    std::uint8_t width = 0;  ///< 0 stands for 256
    std::uint8_t height = 0; ///< 0 stands for 256
    std::uint8_t colourCount = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    std::uint32_t bytesInRes = 0;
    std::uint32_t imageOffset = 0;
};

/// An ICO file's header and as much of its directory as the file holds.
struct IcoDirectory
{
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
    std::vector<IcoDirEntry> entries; ///< fewer than count when the file ends early
};

/// Reads the header and directory of @p ico; a file too short for its header gives count 0.
IcoDirectory readIcoDirectory(std::span<const std::uint8_t> ico);

/// The bytes of the image @p entry points at, or an empty span when they lie outside @p ico.
std::span<const std::uint8_t> icoImage(std::span<const std::uint8_t> ico, const IcoDirEntry &entry);

/// Every way @p ico departs from an icon with one 32-bit image per entry of @p sizes, in that
/// order, the first stored as an 8-bit RGBA PNG and the others as bitmaps with AND masks, packed
/// one after the other behind the directory. Empty when the file is laid out exactly so.
std::vector<std::string> icoLayoutProblems(std::span<const std::uint8_t> ico,
                                           std::span<const int> sizes);

/// Bytes of a bitmap image of @p size pixels: its header, the pixels and the AND mask.
std::size_t dibImageBytes(int size);

/// Bytes in one row of an AND mask @p size pixels wide, padded to 32 bits.
std::size_t andMaskRowBytes(int size);

/// The whole content of the file at @p path; throws std::runtime_error when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::string &path);

} // namespace korvani::test
