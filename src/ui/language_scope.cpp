#include "ui/language_scope.h"

#include "base/translation.h"

#include <QGuiApplication>

namespace velnor {

void installLanguageScope() {
    QGuiApplication::setLayoutDirection(uiTextDirection());
    static QMetaObject::Connection connection;
    if (!connection) {
        connection = QObject::connect(&uiLanguage(), &Notifier::changed, qApp, [] {
            QGuiApplication::setLayoutDirection(uiTextDirection());
        });
    }
}

void watchUiLanguage(QObject* context, std::function<void()> retranslate) {
    retranslate();
    QObject::connect(&uiLanguage(), &Notifier::changed, context, std::move(retranslate));
}

}  // namespace velnor
