#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace velnor {

// The UI language, kept under "lang" in "lang.json".

// The stored code when it is exactly "ar" or "en", else nothing.
std::optional<QString> storedLanguage(const QJsonObject& stored);

// Sets uiLanguage() to the stored code when it is exactly "ar" or "en"; anything else
// (another code, another type, no file, a damaged file) leaves it unchanged. Never fails.
void loadLanguage();

// Switches uiLanguage() to `code` at once, then stores it, keeping the file's other keys.
// A failed write is dropped: the language stays switched for this run.
void saveLanguage(const QString& code);

}  // namespace velnor
