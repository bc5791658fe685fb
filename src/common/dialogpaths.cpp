/*
 * Splits and joins paths by comparing single bytes, without asking the file system; this suits
 * UTF-8, where no byte of a multi-byte character equals a separator or colon.
 */
#include "common/dialogpaths.h"

namespace korvani {

namespace {

bool isSeparator(char c, PathStyle style)
{
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool isFullPath(std::string_view name, PathStyle style)
{
    if (style == PathStyle::Posix) {
        return !name.empty() && name.front() == '/';
    }
    // A drive letter with its separator, or a share's "\\server".
    if (name.size() >= 3 && isAsciiLetter(name[0]) && name[1] == ':' &&
        isSeparator(name[2], style)) {
        return true;
    }
    return name.size() >= 2 && isSeparator(name[0], style) && isSeparator(name[1], style);
}

std::string joinDialogPath(std::string_view folder, std::string_view name, PathStyle style)
{
    // The empty folder must leave here, because path.back() below needs at least one character.
    if (isFullPath(name, style) || folder.empty()) {
        return std::string(name);
    }
    std::string path(folder);
    if (!isSeparator(path.back(), style)) {
        path.push_back(style == PathStyle::Windows ? '\\' : '/');
    }
    path.append(name);
    return path;
}

std::string folderWithSeparator(std::string_view path, PathStyle style)
{
    // i stays one past the byte tested, so the unsigned count ends at 0 without wrapping;
    // "/a/b.txt" stops at i = 3 and gives "/a/".
    for (std::size_t i = path.size(); i > 0; --i) {
        if (isSeparator(path[i - 1], style)) {
            return std::string(path.substr(0, i));
        }
    }
    return {};
}

void DialogMemory::confirmed(std::string path)
{
    // Taken before path is moved from below; a bare name yields no folder and leaves the earlier
    // one in place.
    std::string folder = folderWithSeparator(path, m_style);
    if (!folder.empty()) {
        m_initialDir = std::move(folder);
    }
    m_fileName = std::move(path);
}

} // namespace korvani
