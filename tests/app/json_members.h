#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <rapidjson/document.h>

namespace velnor::test {

// The member names of a JSON object in the order they were written (QJsonObject sorts them).
inline QStringList keysInOrder(const QByteArray& json) {
    rapidjson::Document document;
    document.Parse(json.constData(), size_t(json.size()));
    QStringList keys;
    if (document.IsObject()) {
        for (const auto& member : document.GetObject()) {
            keys << QString::fromUtf8(member.name.GetString());
        }
    }
    return keys;
}

// A text member of a JSON object, or empty.
inline QString textMember(const QByteArray& json, const char* key) {
    rapidjson::Document document;
    document.Parse(json.constData(), size_t(json.size()));
    if (!document.IsObject() || !document.HasMember(key) || !document[key].IsString()) {
        return {};
    }
    return QString::fromUtf8(document[key].GetString());
}

}  // namespace velnor::test
