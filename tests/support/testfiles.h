#pragma once

// Scratch files for tests: a fresh folder per test, removed with everything in it afterwards.
// Paths are UTF-8 strings, as the line list takes them, on every platform.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace korvani::test {

/// The file system's path for the UTF-8 text \p utf8 (Windows would read a plain string in its
/// ANSI code page).
inline std::filesystem::path fsPath(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// \p path as UTF-8 text.
inline std::string utf8Of(const std::filesystem::path &path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

class TempDir
{
public:
    /// A fresh folder in \p under, or in the system's temporary folder when that is empty.
    explicit TempDir(const std::string &under = "")
    {
        const std::filesystem::path base =
            under.empty() ? std::filesystem::temp_directory_path() : fsPath(under);
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = base / ("korvani-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                m_path = std::move(candidate);
                return;
            }
        }
        throw std::runtime_error("no fresh scratch folder in " + utf8Of(base));
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    /// The full path of \p name inside the folder.
    std::string file(std::string_view name) const { return utf8Of(m_path / fsPath(name)); }
    /// The folder's own path.
    std::string folder() const { return utf8Of(m_path); }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(fsPath(path), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string &path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(fsPath(path)));
}

/// The names in the folder \p path, sorted: what a save left there.
inline std::vector<std::string> namesIn(const std::string &path)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(fsPath(path))) {
        names.push_back(utf8Of(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// Creates the folder \p path.
inline void makeFolder(const std::string &path)
{
    if (!std::filesystem::create_directory(fsPath(path))) {
        throw std::runtime_error("cannot create the folder " + path);
    }
}

} // namespace korvani::test
