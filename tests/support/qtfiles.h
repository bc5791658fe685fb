#pragma once

// Whole files read and written through Qt, for the window's tests, which name files as QStrings.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace korvani::test {

/// The bytes of the file at \p path, or "<missing>" when it cannot be read, so that a comparison
/// with the expected bytes fails legibly.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/// Makes the file at \p path hold \p bytes; false when it cannot.
inline bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace korvani::test
