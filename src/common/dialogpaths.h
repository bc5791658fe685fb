#pragma once

// What the open-file dialog keeps from one use to the next and how it makes its result: the path
// the last use returned and the folder the next use starts in, in memory only, and the rule that
// joins the shown folder with the name typed into the name box.

#include <string>
#include <string_view>

namespace korvani {

/// How paths are written on a platform.
enum class PathStyle {
    Windows, ///< "\" separates names ("/" is taken too); "C:\..." and "\\server\..." are full
    Posix,   ///< "/" separates names; a path starting with "/" is full
};

/// The style of the platform the program was built for.
inline constexpr PathStyle kNativePathStyle =
#ifdef _WIN32
    PathStyle::Windows;
#else
    PathStyle::Posix;
#endif

/// True when \p name, typed into the dialog's name box, is a full path of its own.
bool isFullPath(std::string_view name, PathStyle style);

/// The dialog's result for the shown \p folder and the \p name in its name box: a full path
/// stands for itself; otherwise the folder, a separator unless it already ends in one, and the
/// name.
std::string joinDialogPath(std::string_view folder, std::string_view name, PathStyle style);

/// The folder part of \p path with its final separator; empty when it has none.
std::string folderWithSeparator(std::string_view path, PathStyle style);

/// The dialog's memory between uses: empty at start, lost when the program ends.
class DialogMemory
{
public:
    explicit DialogMemory(PathStyle style = kNativePathStyle) : m_style(style) {}

    /// The path the last use returned (UTF-8); empty at start and after a cancel. The next use
    /// proposes it as the file name.
    const std::string &fileName() const noexcept { return m_fileName; }
    /// The folder the next use starts in (UTF-8, with its final separator); empty at start.
    const std::string &initialDir() const noexcept { return m_initialDir; }

    /// A use was confirmed with \p path: it is kept, and its folder becomes the initial folder.
    void confirmed(std::string path);
    /// A use was cancelled, closed or failed: the path is forgotten, the initial folder stays.
    void cancelled() noexcept { m_fileName.clear(); }

private:
    PathStyle m_style;
    std::string m_fileName;
    std::string m_initialDir;
};

} // namespace korvani
