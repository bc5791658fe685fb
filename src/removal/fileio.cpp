#include "removal/fileio.h"

#include <random>

// What the file layer does alike on every platform.

namespace korvani::fileio {

namespace {

// The longest name of one folder entry that common file systems take (NAME_MAX on Linux, and
// NTFS's and FAT's limit in UTF-16 units, which a UTF-8 name never exceeds in fewer bytes).
constexpr std::size_t kLongestName = 255;

#if defined(_WIN32)
constexpr const char *kSeparators = "\\/";
#else
constexpr const char *kSeparators = "/";
#endif

} // namespace

std::string partNameBeside(const std::string &path)
{
    static const char kDigits[] = "0123456789abcdef";
    std::random_device random;
    std::string tag = ".korvani-";
    for (int i = 0; i < 8; ++i) {
        tag += kDigits[random() % 16];
    }
    tag += ".part";
    const std::size_t separator = path.find_last_of(kSeparators);
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    if (path.size() - nameStart + tag.size() > kLongestName) {
        return path.substr(0, nameStart) + tag.substr(1);
    }
    return path + tag;
}

} // namespace korvani::fileio
