#include "ui/language_scope.h"

#include "base/translation.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <string_view>

namespace velnor {

namespace {

// Qt's catalogue for the texts of Qt's own widgets only. Its other texts, the errors of
// files, sockets and replies, stay English: they go into the error log and reports, whose
// classification reads their English words.
class QtWidgetTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        static constexpr std::string_view widgetContexts[]{
            "QFileDialog", "QFileSystemModel",   "QPlatformTheme",   "QDialogButtonBox",
            "QLineEdit",   "QWidgetTextControl", "QAbstractSpinBox", "QScrollBar",
            "QMessageBox", "QColorDialog",       "QInputDialog",     "QFileInfoGatherer",
            "QSidebar",    "QDirModel",          "QTabBar",          "QMenu"};
        if (!context || std::ranges::find(widgetContexts, std::string_view(context)) ==
                            std::end(widgetContexts)) {
            return {};
        }
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

// Qt's own texts (the file dialog's buttons, columns and sizes, the text fields' context
// menus) in the UI language: Qt's Arabic catalogue while Arabic is chosen, Qt's built-in
// English otherwise. Without the catalogue installed they stay English.
void followWithQtTexts() {
    static QTranslator* arabic = nullptr;
    static bool installed = false;
    if (isArabicUi() && !installed) {
        if (!arabic) {
            auto* loaded = new QtWidgetTexts(qApp);
            if (!loaded->load(QLocale(QLocale::Arabic), QStringLiteral("qtbase"),
                              QStringLiteral("_"),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                delete loaded;
                return;
            }
            arabic = loaded;
        }
        installed = QCoreApplication::installTranslator(arabic);
    } else if (!isArabicUi() && installed) {
        QCoreApplication::removeTranslator(arabic);
        installed = false;
    }
}

void followUiLanguage() {
    followWithQtTexts();
    QGuiApplication::setLayoutDirection(uiTextDirection());
}

}  // namespace

void installLanguageScope() {
    followUiLanguage();
    static QMetaObject::Connection connection;
    if (!connection) {
        connection = QObject::connect(&uiLanguage(), &Notifier::changed, qApp, followUiLanguage);
    }
}

void watchUiLanguage(QObject* context, std::function<void()> retranslate) {
    retranslate();
    QObject::connect(&uiLanguage(), &Notifier::changed, context, std::move(retranslate));
}

}  // namespace velnor
