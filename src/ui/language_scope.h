#pragma once

#include <QObject>

#include <functional>

namespace velnor {

// Keeps the application's layout direction in step with the UI language: right to left
// for Arabic, left to right for English, for every open window and dialog; and Qt's own
// texts with it (Qt's Arabic catalogue, qtbase_ar, while Arabic is chosen). Call once, after
// the application object exists.
void installLanguageScope();

// Runs `retranslate` now and again whenever the UI language changes, for as long as
// `context` lives. Widgets that show translated text fill it in there.
void watchUiLanguage(QObject* context, std::function<void()> retranslate);

}  // namespace velnor
