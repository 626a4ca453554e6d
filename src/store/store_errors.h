#pragma once

#include "base/translation.h"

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

// The provider's sign-in can no longer be used: no stored tokens, the refresh was refused or
// the provider's API answered 401.
class CloudAuthExpiredError : public CloudError {
public:
    using CloudError::CloudError;
};

// The provider could not be reached: no answer at all, or no answer in time. The content
// stays on the device.
class CloudNetworkError : public CloudError {
public:
    CloudNetworkError() : CloudError(translate(u"لا يوجد اتصال، والمحتوى محفوظ على الجهاز")) {}
};

// A board id, asset name or provider id that is not one safe path segment.
class UnsafeNameError : public std::runtime_error {
public:
    explicit UnsafeNameError(const QString& name)
        : std::runtime_error("refused name: " + name.left(200).toStdString()) {}
};

}  // namespace velnor
