#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korvani {

/// Base of every failure the line list raises. The run catches this hierarchy (and anything else)
/// and turns it into one of its two messages; the texts here are for developers only.
class LineListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/// The file to load could not be opened or read: missing, not a regular file, refused, or held
/// locked by another program. Names the path.
class OpenError : public LineListError
{
public:
    OpenError(const std::string &path, const std::string &reason);
    /// The path exactly as it was handed to the load.
    const std::string &path() const noexcept { return m_path; }

private:
    std::string m_path;
};

/// The file to save could not be created or opened for writing. Names the path.
class CreateError : public LineListError
{
public:
    CreateError(const std::string &path, const std::string &reason);
    /// The path exactly as it was handed to the save.
    const std::string &path() const noexcept { return m_path; }

private:
    std::string m_path;
};

/// The output file took fewer bytes than the text holds (disk full, device failure).
class WriteError : public LineListError
{
public:
    using LineListError::LineListError;
};

/// Get or Delete with an index outside 0 .. Count - 1. Names the index.
class IndexError : public LineListError
{
public:
    explicit IndexError(std::int64_t index);
    /// The offending index.
    std::int64_t index() const noexcept { return m_index; }

private:
    std::int64_t m_index;
};

/// Memory ran out, or the file holds more lines than a signed 32-bit index can count.
class OutOfMemoryError : public LineListError
{
public:
    using LineListError::LineListError;
};

} // namespace korvani
