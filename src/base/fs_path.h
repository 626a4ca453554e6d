#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <filesystem>

namespace velnor {

// Conversions between Qt's paths ('/' separators) and std::filesystem, keeping non-ASCII
// names intact on every platform.
inline std::filesystem::path toFsPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

inline QString fromFsPath(const std::filesystem::path& path) {
#ifdef _WIN32
    return QDir::fromNativeSeparators(QString::fromStdWString(path.wstring()));
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

}  // namespace velnor
