// Every target's corpus and found crashes, fed to it once: a fault fuzzing found stays found.
#include "fuzz_target.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

namespace {

using velnor::fuzz::Target;
using velnor::fuzz::targets;

QDir fuzzDir() {
    return QDir(QStringLiteral(VELNOR_FUZZ_DIR));
}

// A missing folder lists as empty, so a target without found crashes needs no folder of its own.
// Sorting by name keeps the replay order the same between runs.
QStringList inputsOf(const QString& folder) {
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        paths << dir.filePath(name);
    }
    return paths;
}

void feed(const Target& target, const QString& path) {
    QFile file(path);
    // A failed open leaves this function only: the calling test is marked failed but goes on to
    // the next file.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    target.run(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
}

TEST(FuzzReplay, EveryTargetHasASeedCorpusAndADictionary) {
    // With no target linked in, the loops below would check nothing and pass.
    ASSERT_FALSE(targets().empty());
    QSet<QString> names;
    for (const Target& target : targets()) {
        const QString name = QString::fromLatin1(target.name);
        // Gathered here for the reverse check below, which goes from folders back to targets.
        names.insert(name);
        EXPECT_FALSE(inputsOf(fuzzDir().filePath("corpus/" + name)).isEmpty()) << target.name;
        EXPECT_TRUE(QFile::exists(fuzzDir().filePath("dict/" + name + ".dict"))) << target.name;
    }
    // A corpus folder without its target would never be replayed.
    for (const QString& folder : {QStringLiteral("corpus"), QStringLiteral("crashes")}) {
        for (const QString& name :
             QDir(fuzzDir().filePath(folder)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            EXPECT_TRUE(names.contains(name)) << folder.toStdString() << "/" << name.toStdString();
        }
    }
}

TEST(FuzzReplay, EveryTargetReadsItsCorpusAndItsFoundCrashes) {
    for (const Target& target : targets()) {
        const QString name = QString::fromLatin1(target.name);
        for (const QString& folder : {QStringLiteral("corpus/"), QStringLiteral("crashes/")}) {
            for (const QString& path : inputsOf(fuzzDir().filePath(folder + name))) {
                // Names the input in any failure reported while it is fed, since one test covers
                // all the files.
                SCOPED_TRACE(path.toStdString());
                feed(target, path);
            }
        }
    }
}

}  // namespace
