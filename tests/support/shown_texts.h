// What a user reads on a screen, for tests of its wording.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace velnor::test {

// The texts of every label and button shown on `root`, in the order the widgets were made.
inline QStringList shownTexts(const QWidget& root) {
    QStringList texts;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        }
    }
    texts.removeAll(QString());
    return texts;
}

// The shown texts that ask the user to sign in, in either language.
inline QStringList signInAsks(const QWidget& root) {
    QStringList asks;
    for (const QString& text : shownTexts(root)) {
        if (text.contains(QStringLiteral("سجّل الدخول")) ||
            text.contains(QStringLiteral("Sign in")) || text.contains(QStringLiteral("sign in"))) {
            asks << text;
        }
    }
    return asks;
}

}  // namespace velnor::test
