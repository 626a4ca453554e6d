#pragma once

#include <QMainWindow>

namespace velnor {

// The application's main window: the root that start-up shows last.
class AppRoot : public QMainWindow {
    Q_OBJECT

public:
    explicit AppRoot(QWidget* parent = nullptr);
};

}  // namespace velnor
