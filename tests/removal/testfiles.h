/*
 * Tests take paths from a TempDir as plain strings and hand them to the free helpers, which write
 * or read a whole file as raw bytes. The folder object must outlive the use of its paths.
 */
#pragma once

// Scratch files for tests: a fresh folder per test, removed with everything in it afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace korvani::test {

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, which then holds
        // the real folder name.
        std::string pattern = (std::filesystem::temp_directory_path() / "korvani-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        m_path = pattern;
    }
    ~TempDir()
    {
        // With an error code a failed removal does not throw, which in a destructor would end the
        // process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    /// The full path of \p name inside the folder.
    std::string file(std::string_view name) const { return (m_path / name).string(); }
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline void writeFile(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool exists(const std::string &path)
{
    // symlink_status does not follow a final link, so a link to nothing still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

} // namespace korvani::test
