#pragma once

// The board format on RapidJSON values, for code that embeds boards or elements in larger
// JSON texts of its own (packages, clipboard). Most code wants board_json.h.

#include "model/board_json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velnor {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeBoard(JsonWriter& w, const BoardDocument& document);
void writePage(JsonWriter& w, const BoardPage& page);
void writeStroke(JsonWriter& w, const Stroke& stroke);
void writePoint(JsonWriter& w, const StrokePoint& point);
void writeElement(JsonWriter& w, const BoardElement& element);
void writeConnectorEnd(JsonWriter& w, const ConnectorEnd& end);

// Parses UTF-8 JSON strictly (valid encoding, no recursion limit problems on deep
// nesting). Throws BoardFormatError.
rapidjson::Document parseJsonText(QByteArrayView text);

// Readers of decoded values. Each throws BoardFormatError.
BoardDocument readBoard(const rapidjson::Value& object);
BoardPage readPage(const rapidjson::Value& object);
StrokePtr readStroke(const rapidjson::Value& object);
StrokePoint readPoint(const rapidjson::Value& object);
ElementPtr readElement(const rapidjson::Value& object);
ConnectorEnd readConnectorEnd(const rapidjson::Value& object);

}  // namespace velnor
