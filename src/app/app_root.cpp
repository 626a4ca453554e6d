#include "app/app_root.h"

#include <QWidget>

namespace velnor {

AppRoot::AppRoot(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("فيلنور"));
    setCentralWidget(new QWidget(this));
    setMinimumSize(640, 480);
    resize(1280, 800);
}

}  // namespace velnor
