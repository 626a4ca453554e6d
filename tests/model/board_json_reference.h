#pragma once

// The board format as RapidJSON's DOM reader and Writer read and wrote it before the faster
// code: kept only to check that the faster reader and writer give the same results.

#include "model/board_json.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velnor::reference {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeBoard(JsonWriter& w, const BoardDocument& document);
void writePage(JsonWriter& w, const BoardPage& page);
void writeStroke(JsonWriter& w, const Stroke& stroke);
void writePoint(JsonWriter& w, const StrokePoint& point);
void writeElement(JsonWriter& w, const BoardElement& element);
void writeConnectorEnd(JsonWriter& w, const ConnectorEnd& end);

rapidjson::Document parseJsonText(QByteArrayView text);

BoardDocument readBoard(const rapidjson::Value& object);
BoardPage readPage(const rapidjson::Value& object);
StrokePtr readStroke(const rapidjson::Value& object);
StrokePoint readPoint(const rapidjson::Value& object);
ElementPtr readElement(const rapidjson::Value& object);
ConnectorEnd readConnectorEnd(const rapidjson::Value& object);

QByteArray boardToJson(const BoardDocument& document);
BoardDocument boardFromJson(QByteArrayView text);
std::optional<BoardDocument> tryBoardFromJson(QByteArrayView text);
QByteArray elementToJson(const BoardElement& element);
ElementPtr elementFromJson(QByteArrayView text);

}  // namespace velnor::reference
