/*
 * Writes an in-memory archive to a temporary file, runs an external program on it and turns the
 * program's output into a value a test can compare. One helper parses the JSON printed by an
 * inline Python script, the other hands back unzip's report as text, and neither depends on the
 * other. Both need their program on the PATH and report a timeout as a gtest failure, so they are
 * meant to be called from a running test.
 */
#pragma once

// Archives read by readers that are not ours: Python's zipfile and Info-ZIP's unzip.
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor::test {

// What Python's zipfile reads from an archive.
struct PythonReading {
    bool opened = false;
    bool testzipClean = false;
    // The contents travel as base64 because JSON strings cannot carry arbitrary bytes.
    QJsonArray entries;  // {name, data (base64), method, flags, date_time}
};

inline PythonReading readWithPython(const QByteArray& archive) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    test::writeFile(path, archive);
    const QString script = QStringLiteral(R"(
import base64, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    clean = z.testzip() is None
    entries = [{"name": i.filename, "data": base64.b64encode(z.read(i)).decode(),
                "method": i.compress_type, "flags": i.flag_bits,
                "date_time": list(i.date_time)} for i in z.infolist()]
print(json.dumps({"clean": clean, "entries": entries}))
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, path});
    EXPECT_TRUE(python.waitForFinished(120'000));
    PythonReading reading;
    // An archive that zipfile refuses raises inside the script, so the traceback becomes the
    // failure text and the caller gets opened == false with no entries.
    if (python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return reading;
    }
    const QJsonObject result = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    reading.opened = true;
    reading.testzipClean = result.value(u"clean").toBool();
    reading.entries = result.value(u"entries").toArray();
    return reading;
}

// unzip -t's verdict on a non-empty archive.
inline QString unzipTest(const QByteArray& archive) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    test::writeFile(path, archive);
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), path});
    EXPECT_TRUE(unzip.waitForFinished(120'000));
    // The exit code is not looked at here, so the caller has to judge by the wording.
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

}  // namespace velnor::test
