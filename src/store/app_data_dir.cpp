#include "store/app_data_dir.h"

#include "base/file_io.h"
#include "base/fs_path.h"
#include "platform/known_folders.h"

#include <QDir>

#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

namespace velnor {

namespace fs = std::filesystem;

DataFolderError::DataFolderError(const QString& message)
    : std::runtime_error(message.toStdString()) {}

namespace {

// A real folder: not missing, not a file, not a link or junction to one.
bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool existsNoFollow(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool sameComponent(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    return QString::fromStdWString(a.native())
               .compare(QString::fromStdWString(b.native()), Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

// True when `inner` is `outer` or lies somewhere below it.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) {
            continue;  // the trailing empty element of "a/b/"
        }
        if (i == inner.end() || !sameComponent(*i, *o)) {
            return false;
        }
    }
    return true;
}

// A legacy folder must never be merged into itself: the same folder by another name
// (a link above it, other letter case) or one folder inside the other.
bool overlaps(const fs::path& candidate, const fs::path& dataDir) {
    std::error_code ec;
    if (existsNoFollow(dataDir) && fs::equivalent(candidate, dataDir, ec)) {
        return true;
    }
    const fs::path a = fs::weakly_canonical(candidate, ec);
    if (ec) {
        return true;  // cannot tell: leave it alone
    }
    const fs::path b = fs::weakly_canonical(dataDir, ec);
    if (ec) {
        return true;
    }
    return isWithin(a, b) || isWithin(b, a);
}

// Copies through a temporary name and renames, so a copy cut short by a full disk or a
// crash never leaves a partial file under the real name (which would then "win" the clash
// on the next start and cost the source its only good copy).
void copyFileDurably(const fs::path& from, const fs::path& to) {
    fs::path tmp = to;
    tmp += ".migrating";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing);
    syncFileToDisk(fromFsPath(tmp));
    fs::rename(tmp, to);
}

void mergeOrThrow(const fs::path& source, const fs::path& target) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(source);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->symlink_status().type() == fs::file_type::regular) {
            files.push_back(it->path());
        }
    }
    bool keepSource = false;
    for (const fs::path& file : files) {
        const fs::path destination = target / file.lexically_relative(source);
        if (!existsNoFollow(destination)) {
            fs::create_directories(destination.parent_path());
            copyFileDurably(file, destination);
        } else if (fs::equivalent(file, destination)) {
            keepSource = true;  // the "copy" is the file itself
            continue;
        }
        fs::remove(file);
    }
    if (!keepSource) {
        fs::remove_all(source);  // removes links, never what they point at
    }
}

}  // namespace

DataRootLocations currentDataRootLocations() {
    return DataRootLocations{documentsFolder(), localAppDataFolder()};
}

QStringList legacyFolderNames(const QString& folderName) {
    static const std::map<QString, QStringList> table = {
        {QString::fromUtf16(productFolderName), {QStringLiteral("KOVBoards")}},
    };
    const auto it = table.find(folderName);
    return it == table.end() ? QStringList() : it->second;
}

void copyDirectoryRecursive(const QString& source, const QString& target) {
    try {
        mergeOrThrow(toFsPath(source), toFsPath(target));
    } catch (...) {
        // The merge stops here; the rest stays in the legacy folder for a later start.
    }
}

QString ensureDataRoot(const QString& folderName, const DataRootLocations& locations) {
    if (!locations.documents) {
        throw DataFolderError(QStringLiteral("the Documents folder is unknown"));
    }
    const QDir documents(*locations.documents);
    const QString dataDir =
        QDir(locations.localAppData ? *locations.localAppData : *locations.documents)
            .filePath(folderName);
    const fs::path dataPath = toFsPath(dataDir);

    QStringList candidates;
    QStringList searched{folderName};
    searched += legacyFolderNames(folderName);
    for (const QString& name : searched) {
        candidates << documents.filePath(name);
        if (locations.localAppData) {
            candidates << QDir(*locations.localAppData).filePath(name);
        }
    }

    for (const QString& candidate : candidates) {
        if (candidate == dataDir) {
            continue;
        }
        const fs::path candidatePath = toFsPath(candidate);
        if (!isRealDirectory(candidatePath) || overlaps(candidatePath, dataPath)) {
            continue;
        }
        if (!existsNoFollow(dataPath)) {
            std::error_code ec;
            fs::create_directories(dataPath.parent_path(), ec);
            fs::rename(candidatePath, dataPath, ec);
            if (!ec) {
                continue;
            }
        }
        copyDirectoryRecursive(candidate, dataDir);
    }

    std::error_code ec;
    fs::create_directories(dataPath, ec);
    if (ec || !fs::is_directory(dataPath, ec)) {
        throw DataFolderError(
            QStringLiteral("cannot create %1: %2")
                .arg(QDir::toNativeSeparators(dataDir), QString::fromStdString(ec.message())));
    }
    return dataDir;
}

QString DataRootCache::get() {
    std::lock_guard lock(mutex_);
    if (!done_) {
        try {
            path_ = lookup_();
        } catch (const std::exception& e) {
            failed_ = true;
            error_ = QString::fromUtf8(e.what());
        }
        done_ = true;
    }
    if (failed_) {
        throw DataFolderError(error_);
    }
    return path_;
}

void DataRootCache::reset() {
    std::lock_guard lock(mutex_);
    done_ = false;
    failed_ = false;
    path_.clear();
    error_.clear();
}

namespace {

DataRootCache& appDataDirCache() {
    static DataRootCache cache([] {
        return ensureDataRoot(QString::fromUtf16(productFolderName), currentDataRootLocations());
    });
    return cache;
}

}  // namespace

QString appDataDir() {
    return appDataDirCache().get();
}

void resetAppDataDirCache() {
    appDataDirCache().reset();
}

}  // namespace velnor
