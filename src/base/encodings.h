#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velnor {

// Ordered name/value pairs of a form or a query.
using FormFields = QList<std::pair<QString, QString>>;

// application/x-www-form-urlencoded: UTF-8, every byte outside A-Z a-z 0-9 - . _ ~
// percent-encoded, a space as "+", pairs joined with "&". (QUrlQuery leaves "+" raw, which a
// form reader takes for a space.)
QByteArray formEncode(const FormFields& fields);

// Reads a form body or a URL query: "+" is a space, percent escapes are decoded, a name
// without "=" has an empty value, empty pieces are skipped. Bytes that are not valid UTF-8
// become U+FFFD.
FormFields formDecode(QByteArrayView encoded);

// The value of the first field named `name`, or nothing.
std::optional<QString> formValue(const FormFields& fields, QStringView name);

// The text of UTF-8 bytes, or nothing when they are not valid UTF-8 (a sequence cut off at
// the end included).
std::optional<QString> decodeUtf8Strict(QByteArrayView bytes);

// Text in the character set a Content-Type value declares (UTF-8 when it declares none), or
// nothing for an unknown set or bytes that are not valid in it (a cut-off end included).
std::optional<QString> decodeByContentType(QByteArrayView body, QByteArrayView contentType);

}  // namespace velnor
