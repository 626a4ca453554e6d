#pragma once

#include "base/notifier.h"

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <cstdint>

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

// `text` for a QAction or a button, which would take a single "&" as the mark of a
// mnemonic: "Share & export" would show as "Share _export".
QString buttonText(const QString& text);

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

// A text about a number of things, in the forms Arabic writes for a count, each form its own
// key: one for 1, one for 2, the plural for 3 to 10 and the singular again from 11 on,
// judged by the last two digits (so 103 takes the plural and 111 the singular). English
// tells only one from many, and its one is exactly Arabic's, so each form's English row
// reads right when it is written for the counts of its form.
struct CountedText {
    const char16_t* one;
    const char16_t* two;
    const char16_t* few;
    const char16_t* other;  // 0, and 11 and above
};

// The Arabic form of `forms` that `count` takes.
QStringView countedForm(const CountedText& forms, std::int64_t count);

// The form for `count`, translated, with "{0}" filled by the count; with arguments given,
// they fill the placeholders instead, for texts whose count is not the first one.
template <typename... Args>
QString trCount(const CountedText& forms, std::int64_t count, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return trArgs(countedForm(forms, count), count);
    } else {
        return trArgs(countedForm(forms, count), args...);
    }
}

// The Arabic-to-English table, loaded once from the data compiled into the program.
const QHash<QString, QString>& englishTable();

}  // namespace velnor
