#include "app/app_root.h"

#include "base/translation.h"
#include "ui/language_scope.h"

#include <QWidget>

namespace velnor {

AppRoot::AppRoot(QWidget* parent) : QMainWindow(parent) {
    watchUiLanguage(this, [this] { setWindowTitle(translate(u"فيلنور")); });
    setCentralWidget(new QWidget(this));
    setMinimumSize(640, 480);
    resize(1280, 800);
}

}  // namespace velnor
