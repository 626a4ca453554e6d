#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace velnor {

// The name of the product's data folder.
inline constexpr char16_t productFolderName[] = u"Velnor";

// The data folder could not be found or made; every later lookup of the run fails the same.
class DataFolderError : public std::runtime_error {
public:
    explicit DataFolderError(const QString& message);
};

// Where the data folder may live. Read from the platform by currentDataRootLocations().
struct DataRootLocations {
    std::optional<QString> documents;
    std::optional<QString> localAppData;
};

DataRootLocations currentDataRootLocations();

// Folder names of older releases, in the order they are searched after `folderName` itself.
QStringList legacyFolderNames(const QString& folderName);

// Finds the data folder (LocalAppData/<name>, or Documents/<name> when LOCALAPPDATA is not
// set), moves or merges the folders of older releases into it and creates it. Returns its
// path. Throws DataFolderError when Documents is unknown or the folder cannot be created.
QString ensureDataRoot(const QString& folderName, const DataRootLocations& locations);

// Merges `source` into `target`: every file not yet in the target is copied to the same
// relative place; on a clash the target's copy wins. Removes the source afterwards, without
// following links. Never fails: the first error ends the merge and what was not yet
// handled stays in the source. A source file that is the target file itself (reached
// through a link) is never deleted, and then neither is the source.
void copyDirectoryRecursive(const QString& source, const QString& target);

// Runs a lookup once and hands its answer, or its failure, to every caller; callers that
// arrive while it runs wait for it. Thread-safe.
class DataRootCache {
public:
    explicit DataRootCache(std::function<QString()> lookup) : lookup_(std::move(lookup)) {}

    QString get();
    void reset();

private:
    std::function<QString()> lookup_;
    std::mutex mutex_;
    bool done_ = false;
    bool failed_ = false;
    QString path_;
    QString error_;
};

// The product's data folder ('/' separators), found on the first call of the run.
// Throws DataFolderError.
QString appDataDir();

// Forgets the found folder, so the next appDataDir() looks again. For tests, which point
// HOME and LOCALAPPDATA at new folders between cases.
void resetAppDataDirCache();

}  // namespace velnor
