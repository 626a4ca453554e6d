#include "base/encodings.h"

#include <QStringDecoder>
#include <QUrl>

namespace velnor {

namespace {

QByteArray encodePart(const QString& text) {
    return QUrl::toPercentEncoding(text).replace("%20", "+");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "+" is a space; a "%" without two hex digits stays as it is.
QString decodePart(QByteArrayView part) {
    QByteArray bytes;
    bytes.reserve(part.size());
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 &&
                   hexValue(part[i + 2]) >= 0) {
            bytes += char(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
            i += 2;
        } else {
            bytes += c;
        }
    }
    return QString::fromUtf8(bytes);
}

}  // namespace

QByteArray formEncode(const FormFields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += encodePart(name) + '=' + encodePart(value);
    }
    return out;
}

FormFields formDecode(QByteArrayView encoded) {
    FormFields fields;
    for (QByteArrayView piece : QByteArray(encoded.toByteArray()).split('&')) {
        if (piece.isEmpty()) {
            continue;
        }
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0) {
            fields.append({decodePart(piece), QString()});
        } else {
            fields.append({decodePart(piece.first(equals)), decodePart(piece.sliced(equals + 1))});
        }
    }
    return fields;
}

std::optional<QString> formValue(const FormFields& fields, QStringView name) {
    for (const auto& [key, value] : fields) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> decodeUtf8Strict(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end is an error, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> decodeByContentType(QByteArrayView body, QByteArrayView contentType) {
    QByteArray charset;
    for (const QByteArray& part : contentType.toByteArray().split(';').mid(1)) {
        const QByteArray parameter = part.trimmed();
        if (parameter.toLower().startsWith("charset=")) {
            charset = parameter.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    if (charset.isEmpty()) {
        return decodeUtf8Strict(body);
    }
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid()) {
        return std::nullopt;
    }
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace velnor
