#pragma once

// Finding the parts of an open dialog by what they show.
#include "base/translation.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace velnor::test {

// The button of `root` that shows the UI text `arabic` in the current language, or null.
inline QPushButton* buttonShowing(const QWidget& root, QStringView arabic) {
    for (QPushButton* b : root.findChildren<QPushButton*>()) {
        if (b->text() == translate(arabic)) {
            return b;
        }
    }
    return nullptr;
}

// Deletes what closed dialogs left to the event loop.
inline void settleDialogs() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace velnor::test
