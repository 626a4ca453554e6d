#pragma once

#include <QApplication>
#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

namespace velnor::test {

// A picture of `widget` for a person to look at, as "<name>.png" in the folder that
// VELNOR_TEST_ARTIFACTS names; nothing when it names none.
inline void keepPicture(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("VELNOR_TEST_ARTIFACTS");
    if (folder.isEmpty()) {
        return;
    }
    QDir().mkpath(folder);
    QApplication::processEvents();
    EXPECT_TRUE(widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png"))));
}

}  // namespace velnor::test
