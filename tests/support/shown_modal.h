// What is open in a modal over a window, for tests that answer dialogs and sheets.
#pragma once

#include "ui/modal_overlay.h"

#include <QWidget>

namespace velnor::test {

// The first shown modal over `window`, or null.
inline ModalOverlay* shownModal(const QWidget& window) {
    for (ModalOverlay* overlay : window.findChildren<ModalOverlay*>()) {
        if (overlay->isVisible()) {
            return overlay;
        }
    }
    return nullptr;
}

// The content of type T of a shown modal over `window`, or null.
template <typename T>
T* shownInModal(const QWidget& window) {
    for (ModalOverlay* overlay : window.findChildren<ModalOverlay*>()) {
        if (overlay->isVisible()) {
            if (T* content = overlay->findChild<T*>()) {
                return content;
            }
        }
    }
    return nullptr;
}

}  // namespace velnor::test
