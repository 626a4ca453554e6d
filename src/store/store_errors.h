#pragma once

#include <QString>

#include <stdexcept>

namespace velnor {

// A failure shown to the user: it carries the text to show, already translated.
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

// A board that should be there is not (on the device, in the cloud, in a package).
class BoardMissingError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A failure of the cloud code.
class CloudError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// A cloud sign-in that is no longer usable: no stored tokens, a refused refresh, or an API
// that answered 401.
class CloudAuthExpiredError : public CloudError {
    using CloudError::CloudError;
};

// The cloud could not be reached (no connection, refused, reset, timed out). Carries one
// fixed text, never a URL or a server's words.
class CloudNetworkError : public CloudError {
public:
    CloudNetworkError();
};

// A board id, asset name or provider id that is not one safe path segment.
class UnsafeNameError : public std::runtime_error {
public:
    explicit UnsafeNameError(const QString& name)
        : std::runtime_error("refused name: " + name.left(200).toStdString()) {}
};

}  // namespace velnor
