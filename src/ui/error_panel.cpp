/*
 * Builds a screen through a caller's function and falls back to a plain message page when that
 * fails. buildScreenOrErrorPanel() turns an empty function, a null result or an exception into a
 * reported error, then returns buildErrorPanel(), so its callers need no null check. The fallback
 * page sets its own colours, text and direction instead of taking them from the theme or the
 * translations.
 */
#include "ui/error_panel.h"

#include "base/error_sink.h"

#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace velnor {

// The panel has no parent, so the caller takes ownership; everything inside it belongs to the
// panel.
QWidget* buildErrorPanel() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("errorPanel"));
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Base, Qt::white);
    panel->setPalette(palette);

    auto* scroll = new QScrollArea(panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, so the sentence wraps there and only its height
    // can need scrolling. With the horizontal bar off, a wider content could not be reached.
    scroll->setWidgetResizable(true);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    auto* content = new QWidget;
    content->setLayoutDirection(Qt::RightToLeft);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 16, 16, 16);
    // Not looked up in the translations: the panel must show even when they are what failed.
    auto* text = new QLabel(QString::fromUtf16(u"حدث خطأ غير متوقع. أعد فتح الشاشة."), content);
    text->setObjectName(QStringLiteral("errorPanelText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = text->font();
    font.setPixelSize(15);
    text->setFont(font);
    QPalette textPalette = text->palette();
    // Near-black at alpha 0xDD (221 of 255), fixed to go with the fixed white background whatever
    // the application palette is.
    textPalette.setColor(QPalette::WindowText, QColor::fromRgba(0xDD000000));
    text->setPalette(textPalette);
    contentLayout->addWidget(text);
    contentLayout->addStretch();
    scroll->setWidget(content);
    return panel;
}

QWidget* buildScreenOrErrorPanel(const ScreenBuilder& build) {
    try {
        // An empty function is treated like a null result, as calling it would throw
        // std::bad_function_call.
        if (QWidget* screen = build ? build() : nullptr) {
            return screen;
        }
        reportError(QStringLiteral("qt"), QStringLiteral("a screen builder gave no screen"));
    } catch (const std::exception& e) {
        reportError(QStringLiteral("qt"), QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("qt"), QStringLiteral("unknown exception"));
    }
    return buildErrorPanel();
}

}  // namespace velnor
