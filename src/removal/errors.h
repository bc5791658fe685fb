#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvani {

/// Base of every failure the line list raises. The run catches this hierarchy (and anything else)
/// and turns it into one of its two messages; the texts here are for developers only, the cause
/// for tests and for whoever needs to tell one failure of the system from another.
class LineListError : public std::runtime_error
{
public:
    /// A failure described by \p what, caused by the system's error \p cause where one is known.
    explicit LineListError(const std::string &what, std::error_code cause = {})
        : std::runtime_error(what), m_cause(cause)
    {
    }
    /// The system's error behind the failure (errno on POSIX, GetLastError on Windows, both in
    /// std::system_category), or an empty code where the failure has no such cause.
    const std::error_code &cause() const noexcept { return m_cause; }

private:
    std::error_code m_cause;
};

/// The system's error \p error (errno, or GetLastError on Windows) as a cause.
inline std::error_code systemError(int error) noexcept
{
    return {error, std::system_category()};
}

/// The file to load could not be opened or read: missing, not a regular file, refused, or held
/// locked by another program; or the file the lines came from changed after they were loaded
/// (checkUnchanged), which a run treats as the same failure. Names the path.
class OpenError : public LineListError
{
public:
    OpenError(const std::string &path, const std::string &reason, std::error_code cause = {});
    /// The path exactly as it was handed to the load.
    const std::string &path() const noexcept { return m_path; }

private:
    std::string m_path;
};

/// The file to save could not be created or opened for writing. Names the path.
class CreateError : public LineListError
{
public:
    CreateError(const std::string &path, const std::string &reason, std::error_code cause = {});
    /// The path exactly as it was handed to the save.
    const std::string &path() const noexcept { return m_path; }

private:
    std::string m_path;
};

/// The output file took fewer bytes than the text holds (disk full, device failure), could not be
/// flushed to the disk or put in place, or could not have its room.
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
