/*
 * Builds the messages of the errors that name a path or an index, and stores that value separately
 * so that a handler can read it without parsing text.
 */
#include "removal/errors.h"

namespace korvani {

OpenError::OpenError(const std::string &path, const std::string &reason, std::error_code cause)
    : LineListError("cannot open \"" + path + "\": " + reason, cause), m_path(path)
{
}

CreateError::CreateError(const std::string &path, const std::string &reason, std::error_code cause)
    : LineListError("cannot create \"" + path + "\": " + reason, cause), m_path(path)
{
}

IndexError::IndexError(std::int64_t index)
    : LineListError("line index " + std::to_string(index) + " out of range"), m_index(index)
{
}

} // namespace korvani
