#include "base/translation.h"

#include "base/check.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace velnor {

namespace {

// Board text is laid out on workers too, which read the language through this alone.
std::atomic<bool> arabicUi{true};

}  // namespace

ValueNotifier<QString>& uiLanguage() {
    static ValueNotifier<QString> language(QStringLiteral("ar"));
    static const bool watched = [] {
        QObject::connect(&language, &Notifier::changed, &language,
                         [] { arabicUi.store(language.value() == u"ar"); });
        return true;
    }();
    Q_UNUSED(watched);
    return language;
}

bool isArabicUi() {
    uiLanguage();
    return arabicUi.load();
}

Qt::LayoutDirection uiTextDirection() {
    return isArabicUi() ? Qt::RightToLeft : Qt::LeftToRight;
}

namespace {

// The table is a JSON array of [arabic, english] pairs, kept in the table's own order.
QHash<QString, QString> loadEnglishTable() {
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/velnor/i18n/en.json"));
    VELNOR_CHECK(file.open(QIODevice::ReadOnly), return table);
    const QJsonArray pairs = QJsonDocument::fromJson(file.readAll()).array();
    VELNOR_CHECK(!pairs.isEmpty(), return table);
    table.reserve(pairs.size());
    for (const QJsonValue& pair : pairs) {
        const QJsonArray entry = pair.toArray();
        VELNOR_CHECK(entry.size() == 2, continue);
        table.insert(entry[0].toString(), entry[1].toString());
    }
    return table;
}

}  // namespace

const QHash<QString, QString>& englishTable() {
    static const QHash<QString, QString> table = loadEnglishTable();
    return table;
}

QString translate(QStringView text) {
    if (isArabicUi()) {
        return text.toString();
    }
    const QString key = text.toString();
    return englishTable().value(key, key);
}

QString buttonText(const QString& text) {
    return QString(text).replace(u'&', QStringLiteral("&&"));
}

QString leftToRightIsolate(QStringView text) {
    return QChar(0x2066) + text.toString() + QChar(0x2069);
}

QString trArgs(QStringView text, const QStringList& args) {
    QString result = translate(text);
    for (qsizetype i = 0; i < args.size(); ++i) {
        result.replace(QLatin1Char('{') + QString::number(i) + QLatin1Char('}'), args[i]);
    }
    return result;
}

QStringView countedForm(const CountedText& forms, std::int64_t count) {
    const std::int64_t n = count < 0 ? -count : count;
    if (n == 1) {
        return forms.one;
    }
    if (n == 2) {
        return forms.two;
    }
    const std::int64_t lastTwo = n % 100;
    return lastTwo >= 3 && lastTwo <= 10 ? forms.few : forms.other;
}

}  // namespace velnor
