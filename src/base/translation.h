#pragma once

#include "base/notifier.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>

namespace velnor {

// Every UI text is written in the code as its Arabic wording, which is its own key. While
// the language is English, translate() looks it up in the one Arabic-to-English table.
// Texts are translated when a widget fills them in, never stored translated.

// The UI language code: "ar" at start, "en" for English. Any code but "ar" counts as
// English. UI thread.
ValueNotifier<QString>& uiLanguage();

bool isArabicUi();

// Right to left for Arabic, left to right otherwise.
Qt::LayoutDirection uiTextDirection();

// `text` as a left-to-right island (Unicode's isolates) inside text of either direction, so
// symbols and LaTeX keep their order and "≤" is not mirrored into "≥" in Arabic.
QString leftToRightIsolate(QStringView text);

// `text` unchanged in Arabic; in English its table entry, or `text` itself when the table
// has none. The lookup is by exact equality: no normalisation.
QString translate(QStringView text);

// translate(text), then every "{i}" replaced by args[i], for i = 0, 1, ... in order over
// the whole result. A placeholder without an argument stays; arguments are not translated.
QString trArgs(QStringView text, const QStringList& args);

inline QString trArgText(const QString& value) {
    return value;
}
inline QString trArgText(QStringView value) {
    return value.toString();
}
inline QString trArgText(const char16_t* value) {
    return QString::fromUtf16(value);
}
template <std::integral T>
QString trArgText(T value) {
    return QString::number(value);
}
inline QString trArgText(double value) {
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

template <typename... Args>
requires(sizeof...(Args) > 0) QString trArgs(QStringView text, const Args&... args) {
    return trArgs(text, QStringList{trArgText(args)...});
}

// The Arabic-to-English table, loaded once from the data compiled into the program.
const QHash<QString, QString>& englishTable();

}  // namespace velnor
