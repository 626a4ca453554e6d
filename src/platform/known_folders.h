#pragma once

#include <QString>

#include <optional>

namespace velnor {

// The user's Documents folder ('/' separators), or nothing when the platform cannot say.
std::optional<QString> documentsFolder();

// The LOCALAPPDATA environment variable ('/' separators), or nothing when unset or empty.
std::optional<QString> localAppDataFolder();

}  // namespace velnor
