/*
 * Environment and file helpers for tests. isolateHome changes variables for the rest of the
 * process, while ScopedEnv puts one variable back when it is destroyed. The file helpers report
 * errors as gtest failures.
 */
#include "support/test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velnor::test {

void isolateHome() {
    // Static, so the folder outlives this call; a plain local would be deleted on return and leave
    // the variables naming a missing folder.
    static QTemporaryDir home;
    const QByteArray path = QFile::encodeName(home.path());
    qputenv("HOME", path);
    qputenv("XDG_CONFIG_HOME", path + "/.config");
    qputenv("XDG_DATA_HOME", path + "/.local/share");
    qputenv("XDG_CACHE_HOME", path + "/.cache");
    qputenv("LOCALAPPDATA", path + "/AppData/Local");
}

QString testSecureStorageService() {
    return QStringLiteral("velnor-test-%1").arg(QCoreApplication::applicationPid());
}

ScopedEnv::ScopedEnv(const char* name, std::optional<QString> value) : name_(name) {
    // qgetenv gives an empty array for unset and for empty alike, so this check lets the
    // destructor tell them apart.
    if (qEnvironmentVariableIsSet(name)) {
        old_ = qgetenv(name);
    }
    if (value) {
        qputenv(name, QFile::encodeName(*value));
    } else {
        qunsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        qputenv(name_.constData(), *old_);
    } else {
        qunsetenv(name_.constData());
    }
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // A failed ASSERT returns from this function only; the calling test runs on.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath())) << path.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll();
}

}  // namespace velnor::test
