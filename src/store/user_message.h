#pragma once

#include <QString>

#include <exception>

namespace velnor {

// The text a failure is shown to the user with: the program's own translated words, naming
// the cause as the user knows it (the disk is full, the folder cannot be written to, secure
// storage did not answer), never a path or the system's wording. What the text leaves out
// (the path, the system's reason, an exception's own text) goes to the error log. The
// program's own errors (UserFacingError) carry their text and log nothing. UI
// thread, as translate().
QString userMessageOf(const std::exception& failure);
// The same for a caught failure of any type: one that is no std::exception is unexpected.
QString userMessageOf(std::exception_ptr failure);
// Whether that text names a cause (a full disk, a folder that takes no writing, secure
// storage, the data folder, the program's own words) rather than only that something failed.
bool namesItsCause(std::exception_ptr failure);

}  // namespace velnor
