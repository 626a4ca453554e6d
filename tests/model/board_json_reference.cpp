/*
 * Turns boards, pages, elements and strokes into JSON text and back with RapidJSON. Writing walks
 * the objects in memory and appends to one JsonWriter, leaving out some values that the reader
 * would fill in anyway. Reading scans the raw text for its nesting depth, parses it into a
 * document, then builds new objects by looking members up by name, so key order shapes the output
 * but not the reading. The helpers in the unnamed namespace check a value's type before using it
 * and throw BoardFormatError when it is wrong, except where a reader is lenient, as with table
 * sizes and cells. A default used in a reader has to agree with what the matching writer omits.
 */
#include "board_json_reference.h"

#include "base/iso_time.h"

#include <rapidjson/error/en.h>

#include <cmath>
#include <limits>

namespace velnor::reference {

using rapidjson::Value;

namespace {

// ---- writing ----

void key(JsonWriter& w, const char* name) {
    w.Key(name);
}

// The byte length is passed along, so a text with an embedded NUL character is written whole
// instead of ending there.
void string(JsonWriter& w, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    w.String(utf8.constData(), rapidjson::SizeType(utf8.size()));
}

// JSON has no NaN or infinity; a bad number in memory must not make the whole file
// unreadable, so it is written as 0.
void number(JsonWriter& w, double value) {
    w.Double(std::isfinite(value) ? value : 0.0);
}

// Written unsigned because an opaque colour does not fit a signed 32-bit int: 0xFF000000 is
// written as 4278190080. asColor accepts the same range, 0 to 0xFFFFFFFF.
void color(JsonWriter& w, Argb value) {
    w.Uint(value);
}

template <typename E>
void name(JsonWriter& w, E value) {
    string(w, enumName(value));
}

// One key and its value.
void numberField(JsonWriter& w, const char* k, double v) {
    w.Key(k);
    number(w, v);
}
void colorField(JsonWriter& w, const char* k, Argb v) {
    w.Key(k);
    color(w, v);
}
void stringField(JsonWriter& w, const char* k, const QString& v) {
    w.Key(k);
    string(w, v);
}
void boolField(JsonWriter& w, const char* k, bool v) {
    w.Key(k);
    w.Bool(v);
}
void intField(JsonWriter& w, const char* k, std::int64_t v) {
    w.Key(k);
    w.Int64(v);
}
template <typename E>
void nameField(JsonWriter& w, const char* k, E v) {
    w.Key(k);
    name(w, v);
}

// Two decimals, halves away from zero.
double roundTilt(double t) {
    // 0.125 becomes 12.5, rounds to 13 and is written as 0.13; -0.125 gives -0.13.
    return std::round(t * 100) / 100;
}

void writeBoxAndLock(JsonWriter& w, const BoardElement& e) {
    numberField(w, "x", e.x);
    numberField(w, "y", e.y);
    numberField(w, "width", e.width);
    numberField(w, "height", e.height);
    boolField(w, "locked", e.locked);
}

// "type", "id", then the box and lock: the opening of every kind but the image.
void writeHeader(JsonWriter& w, const char* type, const BoardElement& e) {
    key(w, "type");
    w.String(type);
    stringField(w, "id", e.id);
    writeBoxAndLock(w, e);
}

// Left out at 0, which is also what the readers assume when the key is missing.
void writeRotation(JsonWriter& w, const BoardElement& e) {
    if (e.rotation != 0) {
        numberField(w, "rotation", e.rotation);
    }
}

void writeStrokes(JsonWriter& w, const QList<StrokePtr>& strokes) {
    w.StartArray();
    for (const StrokePtr& s : strokes) {
        // The pointer is dereferenced without a check, so a stroke list must not hold null
        // entries. The same goes for the element list below.
        writeStroke(w, *s);
    }
    w.EndArray();
}

void writeElements(JsonWriter& w, const QList<ElementPtr>& elements) {
    w.StartArray();
    for (const ElementPtr& e : elements) {
        writeElement(w, *e);
    }
    w.EndArray();
}

// Does not use writeHeader because the asset keys stand between the id and the box. The optional
// values are omitted when unset rather than written as null, though the reader treats both alike.
void writeImage(JsonWriter& w, const ImageElement& e) {
    stringField(w, "type", QStringLiteral("image"));
    stringField(w, "id", e.id);
    stringField(w, "assetName", e.assetName);
    stringField(w, "label", e.label);
    intField(w, "pixelWidth", e.pixelWidth);
    intField(w, "pixelHeight", e.pixelHeight);
    writeBoxAndLock(w, e);
    if (e.pdfAsset) {
        stringField(w, "pdfAsset", *e.pdfAsset);
    }
    if (e.pdfPage) {
        intField(w, "pdfPage", *e.pdfPage);
    }
    if (e.latex) {
        stringField(w, "latex", *e.latex);
    }
    writeRotation(w, e);
}

// Shared by text elements and sticky notes, with the caller choosing the type. For a note,
// writeElement adds "noteColor" after this returns, so that key follows the rotation.
void writeText(JsonWriter& w, const TextElement& e, const char* type) {
    writeHeader(w, type, e);
    stringField(w, "text", e.text);
    stringField(w, "fontFamily", e.fontFamily);
    numberField(w, "fontSize", e.fontSize);
    colorField(w, "color", e.color);
    writeRotation(w, e);
}

void writeShape(JsonWriter& w, const ShapeElement& e) {
    writeHeader(w, "shape", e);
    nameField(w, "kind", e.shape);
    // A missing "fill" is how "no fill" is stored; readShape gives back an unset optional for it,
    // not a default colour.
    if (e.fill) {
        colorField(w, "fill", *e.fill);
    }
    colorField(w, "stroke", e.stroke);
    numberField(w, "strokeWidth", e.strokeWidth);
    if (!e.text.isEmpty()) {
        stringField(w, "text", e.text);
    }
    writeRotation(w, e);
}

// The header includes the box, but readConnector does not read it back: it builds the connector
// from its two ends, style and lock. No rotation is written either.
void writeConnector(JsonWriter& w, const ConnectorElement& e) {
    writeHeader(w, "connector", e);
    key(w, "start");
    writeConnectorEnd(w, e.start);
    key(w, "end");
    writeConnectorEnd(w, e.end);
    nameField(w, "style", e.style);
    boolField(w, "arrow", e.arrow);
    colorField(w, "color", e.color);
    numberField(w, "strokeWidth", e.strokeWidth);
}

void writeNumbers(JsonWriter& w, const QList<double>& values) {
    w.StartArray();
    for (double v : values) {
        number(w, v);
    }
    w.EndArray();
}

// Cells are written row by row, just as they are held, without comparing them with the column and
// row counts. On reading, colWidths and rowHeights decide the size of the grid.
void writeTable(JsonWriter& w, const TableElement& e) {
    writeHeader(w, "table", e);
    key(w, "colWidths");
    writeNumbers(w, e.colWidths);
    key(w, "rowHeights");
    writeNumbers(w, e.rowHeights);
    key(w, "cells");
    w.StartArray();
    for (const QStringList& row : e.cells) {
        w.StartArray();
        for (const QString& cell : row) {
            string(w, cell);
        }
        w.EndArray();
    }
    w.EndArray();
    boolField(w, "header", e.header);
    colorField(w, "borderColor", e.borderColor);
    numberField(w, "borderWidth", e.borderWidth);
    if (e.fill) {
        colorField(w, "fill", *e.fill);
    }
    numberField(w, "fontSize", e.fontSize);
    colorField(w, "textColor", e.textColor);
    writeRotation(w, e);
}

// ---- reading ----

[[noreturn]] void fail(const char* what, const char* keyName) {
    // Builds messages such as: missing "id". Since it never returns, callers may go on as if the
    // check had passed.
    throw BoardFormatError(std::string(what) + " \"" + keyName + "\"");
}

// The member, or null when it is missing or JSON null (both mean "use the default").
const Value* optionalMember(const Value& object, const char* name) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull()) {
        return nullptr;
    }
    return &it->value;
}

// Counts JSON null as missing, as optionalMember does, so a required member written as null is an
// error. The returned reference points into the parsed document and is valid only as long as that
// document.
const Value& requiredMember(const Value& object, const char* name) {
    const auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull()) {
        fail("missing", name);
    }
    return it->value;
}

double asNumber(const Value& v, const char* name) {
    if (!v.IsNumber()) {
        fail("not a number:", name);
    }
    return v.GetDouble();
}

// Integers are read from any JSON number by dropping the fraction; a value outside
// [lo, hi] counts as a wrong type (converting it would be undefined behaviour).
std::int64_t asInteger(const Value& v, const char* name, std::int64_t lo, std::int64_t hi) {
    if (!v.IsNumber()) {
        fail("not a number:", name);
    }
    // Set on both paths that reach the range check; the unsigned branch ends in fail, which does
    // not return.
    std::int64_t result;
    if (v.IsInt64()) {
        result = v.GetInt64();
    } else if (v.IsUint64()) {
        fail("out of range:", name);  // above the int64 range
    } else {
        // Reached for numbers with a fraction or exponent and for integers too large for 64 bits.
        // Truncation goes towards zero: 3.9 becomes 3 and -3.9 becomes -3.
        const double d = std::trunc(v.GetDouble());
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
            fail("out of range:", name);
        }
        result = std::int64_t(d);
    }
    // Checked while still 64 bits wide, so the narrowing casts in asInt and asColor cannot change
    // the value. For a colour, 4294967295 passes and 4294967296 fails.
    if (result < lo || result > hi) {
        fail("out of range:", name);
    }
    return result;
}

constexpr std::int64_t kIntMin = std::numeric_limits<int>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

int asInt(const Value& v, const char* name) {
    return int(asInteger(v, name, kIntMin, kIntMax));
}

Argb asColor(const Value& v, const char* name) {
    return Argb(asInteger(v, name, 0, 0xFFFFFFFFll));
}

QString asString(const Value& v, const char* name) {
    if (!v.IsString()) {
        fail("not a text:", name);
    }
    // Copies the text into a QString of its own, so the result outlives the document. The explicit
    // length keeps embedded NUL characters.
    return QString::fromUtf8(v.GetString(), qsizetype(v.GetStringLength()));
}

bool asBool(const Value& v, const char* name) {
    if (!v.IsBool()) {
        fail("not a boolean:", name);
    }
    return v.GetBool();
}

// Returns its argument, so a check can be wrapped around a value where it is used. It has to come
// before Size or GetArray, which RapidJSON asserts are called on arrays only.
const Value& asArray(const Value& v, const char* name) {
    if (!v.IsArray()) {
        fail("not an array:", name);
    }
    return v;
}

// Needed before a value goes to one of the readers: they call FindMember, which RapidJSON asserts
// is used on objects only.
const Value& asObject(const Value& v, const char* name) {
    if (!v.IsObject()) {
        fail("not an object:", name);
    }
    return v;
}

// The fallback covers a missing or null member, not one of the wrong type. With a fallback of 3,
// null gives 3 but the text "5" throws. The other helpers of this shape, down to optionalString,
// work the same way.
double numberOr(const Value& o, const char* name, double fallback) {
    const Value* v = optionalMember(o, name);
    return v ? asNumber(*v, name) : fallback;
}
bool boolOr(const Value& o, const char* name, bool fallback) {
    const Value* v = optionalMember(o, name);
    return v ? asBool(*v, name) : fallback;
}
QString stringOr(const Value& o, const char* name, const QString& fallback) {
    const Value* v = optionalMember(o, name);
    return v ? asString(*v, name) : fallback;
}
Argb colorOr(const Value& o, const char* name, Argb fallback) {
    const Value* v = optionalMember(o, name);
    return v ? asColor(*v, name) : fallback;
}
std::optional<Argb> optionalColor(const Value& o, const char* name) {
    const Value* v = optionalMember(o, name);
    return v ? std::optional(asColor(*v, name)) : std::nullopt;
}
std::optional<QString> optionalString(const Value& o, const char* name) {
    const Value* v = optionalMember(o, name);
    return v ? std::optional(asString(*v, name)) : std::nullopt;
}
double requiredNumber(const Value& o, const char* name) {
    return asNumber(requiredMember(o, name), name);
}

// A missing member is looked up as an empty name, so the default comes from the byName function
// and not from here. The temporary QString lives until the call ends, which keeps the view passed
// to byName valid. A member that is not a text throws.
template <typename E>
E enumOr(const Value& o, const char* name, E (*byName)(QStringView)) {
    const Value* v = optionalMember(o, name);
    return byName(v ? asString(*v, name) : QString());
}

QList<StrokePtr> readStrokes(const Value& array, const char* name) {
    QList<StrokePtr> strokes;
    // The array check happens inside this call, before the loop calls GetArray. The name serves
    // only for error messages, also when an entry is not an object.
    strokes.reserve(asArray(array, name).Size());
    for (const Value& entry : array.GetArray()) {
        strokes.append(readStroke(asObject(entry, name)));
    }
    return strokes;
}

QList<ElementPtr> readElements(const Value& array, const char* name) {
    QList<ElementPtr> elements;
    elements.reserve(asArray(array, name).Size());
    for (const Value& entry : array.GetArray()) {
        elements.append(readElement(asObject(entry, name)));
    }
    return elements;
}

// Only the id and position are required. The size defaults come from the caller because they
// differ by kind: a text gets 0 by 0, a sticky note 220 by 0 and a shape 160 by 110.
void readBoxAndLock(const Value& o, BoardElement& e, double defaultWidth, double defaultHeight) {
    e.id = asString(requiredMember(o, "id"), "id");
    e.x = requiredNumber(o, "x");
    e.y = requiredNumber(o, "y");
    e.width = numberOr(o, "width", defaultWidth);
    e.height = numberOr(o, "height", defaultHeight);
    e.locked = boolOr(o, "locked", false);
    e.rotation = numberOr(o, "rotation", 0);
}

// Stricter than the other kinds: the size, asset name and pixel dimensions must all be present.
// C++ leaves the evaluation order of these arguments open, so when several members are missing,
// which one the error names is not fixed.
ElementPtr readImage(const Value& o) {
    auto e = std::make_shared<ImageElement>(
        asString(requiredMember(o, "id"), "id"), requiredNumber(o, "x"), requiredNumber(o, "y"),
        requiredNumber(o, "width"), requiredNumber(o, "height"),
        asString(requiredMember(o, "assetName"), "assetName"), stringOr(o, "label", QString()),
        asInt(requiredMember(o, "pixelWidth"), "pixelWidth"),
        asInt(requiredMember(o, "pixelHeight"), "pixelHeight"));
    e->locked = boolOr(o, "locked", false);
    e->rotation = numberOr(o, "rotation", 0);
    e->pdfAsset = optionalString(o, "pdfAsset");
    if (const Value* page = optionalMember(o, "pdfPage")) {
        e->pdfPage = asInt(*page, "pdfPage");
    }
    e->latex = optionalString(o, "latex");
    return e;
}

// Size and colour defaults are parameters because a text starts at 32 in 0xFF000000 and a sticky
// note at 24 in 0xFF222222.
void readTextFields(const Value& o, TextElement& e, double fontSize, Argb color) {
    e.text = stringOr(o, "text", QString());
    e.fontFamily = stringOr(o, "fontFamily", QStringLiteral("Default"));
    e.fontSize = numberOr(o, "fontSize", fontSize);
    e.color = colorOr(o, "color", color);
}

ElementPtr readText(const Value& o) {
    auto e = std::make_shared<TextElement>();
    readBoxAndLock(o, *e, 0, 0);
    readTextFields(o, *e, 32, 0xFF000000);
    return e;
}

ElementPtr readSticky(const Value& o) {
    auto e = std::make_shared<StickyNote>();
    readBoxAndLock(o, *e, 220, 0);
    readTextFields(o, *e, 24, 0xFF222222);
    e->noteColor = colorOr(o, "noteColor", 0xFFFFF176);
    return e;
}

ElementPtr readShape(const Value& o) {
    auto e = std::make_shared<ShapeElement>();
    readBoxAndLock(o, *e, 160, 110);
    e->shape = enumOr(o, "kind", &shapeKindByName);
    e->fill = optionalColor(o, "fill");
    e->stroke = colorOr(o, "stroke", 0xFF14213D);
    e->strokeWidth = numberOr(o, "strokeWidth", 3);
    e->text = stringOr(o, "text", QString());
    return e;
}

// Both ends must be present as objects, but their coordinates may be missing. A connector without
// "arrow" gets one, since the default is true.
ElementPtr readConnector(const Value& o) {
    const QString id = asString(requiredMember(o, "id"), "id");
    ConnectorEnd start = readConnectorEnd(asObject(requiredMember(o, "start"), "start"));
    ConnectorEnd end = readConnectorEnd(asObject(requiredMember(o, "end"), "end"));
    return std::make_shared<ConnectorElement>(
        id, std::move(start), std::move(end), enumOr(o, "style", &connectorStyleByName),
        boolOr(o, "arrow", true), colorOr(o, "color", 0xFF14213D), numberOr(o, "strokeWidth", 3),
        boolOr(o, "locked", false));
}

// The numbers of an array, in order, other entries skipped; padded to at least one entry.
QList<double> tableSizes(const Value& o, const char* name, double fallback) {
    // Lenient on purpose of its contract: a missing key or a value that is not an array gives the
    // one fallback size instead of an error. For example, [100, "x", 50] gives 100 and 50, and []
    // gives just the fallback. A table therefore has at least one row and one column.
    QList<double> sizes;
    const auto it = o.FindMember(name);
    if (it != o.MemberEnd() && it->value.IsArray()) {
        for (const Value& v : it->value.GetArray()) {
            if (v.IsNumber()) {
                sizes.append(v.GetDouble());
            }
        }
    }
    if (sizes.isEmpty()) {
        sizes.append(fallback);
    }
    return sizes;
}

ElementPtr readTable(const Value& o) {
    const QList<double> colWidths = tableSizes(o, "colWidths", 120);
    const QList<double> rowHeights = tableSizes(o, "rowHeights", 44);
    const auto cellsIt = o.FindMember("cells");
    const Value* cells =
        cellsIt != o.MemberEnd() && cellsIt->value.IsArray() ? &cellsIt->value : nullptr;
    // The grid always gets rowHeights.size() rows of colWidths.size() cells, whatever "cells"
    // holds. With two columns, the row ["a"] becomes "a" and an empty text, while ["a", "b", "c"]
    // loses its "c".
    QList<QStringList> grid;
    grid.reserve(rowHeights.size());
    for (qsizetype r = 0; r < rowHeights.size(); ++r) {
        QStringList row;
        row.reserve(colWidths.size());
        // A row that is absent or not an array leaves source null, which makes the whole row empty
        // texts. The index is compared with Size first because RapidJSON does not accept an index
        // past the end.
        const Value* source = cells && rapidjson::SizeType(r) < cells->Size() &&
                                      (*cells)[rapidjson::SizeType(r)].IsArray()
                                  ? &(*cells)[rapidjson::SizeType(r)]
                                  : nullptr;
        for (qsizetype c = 0; c < colWidths.size(); ++c) {
            const Value* cell = source && rapidjson::SizeType(c) < source->Size()
                                    ? &(*source)[rapidjson::SizeType(c)]
                                    : nullptr;
            // A cell that is not a text, such as a number, becomes empty instead of raising an
            // error.
            row.append(
                cell && cell->IsString()
                    ? QString::fromUtf8(cell->GetString(), qsizetype(cell->GetStringLength()))
                    : QString());
        }
        grid.append(row);
    }
    const QString id = asString(requiredMember(o, "id"), "id");
    // The "width" and "height" keys that writeTable puts out are not read; the constructor is
    // given the column widths and row heights instead.
    auto e = std::make_shared<TableElement>(
        std::move(grid), colWidths, rowHeights, id, requiredNumber(o, "x"), requiredNumber(o, "y"),
        numberOr(o, "fontSize", 18), boolOr(o, "locked", false), numberOr(o, "rotation", 0),
        boolOr(o, "header", true), colorOr(o, "textColor", 0xFF212121),
        colorOr(o, "borderColor", 0xFF37474F), numberOr(o, "borderWidth", 1.5),
        optionalColor(o, "fill"));
    return e;
}

// A board nests about seven levels deep; far deeper nesting is hostile input. Checked on
// the raw text so the parser never builds it.
constexpr int kMaxNesting = 256;

// Counts open brackets outside strings, so a text element full of "[" does not add to the depth.
// It does not check that brackets match; the parser does that afterwards.
bool nestsTooDeep(QByteArrayView text) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so the quote in \" does not end the string. If the
                // backslash is the last byte, the index passes the end and the loop stops.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Depth 256 is still accepted; the 257th bracket open at the same time ends the scan.
            if (++depth > kMaxNesting) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

std::string parseErrorText(const rapidjson::Document& document) {
    return std::string("not valid JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
           " at byte " + std::to_string(document.GetErrorOffset());
}

}  // namespace

// ---- public writers ----

void writePoint(JsonWriter& w, const StrokePoint& p) {
    w.StartObject();
    numberField(w, "x", p.x);
    numberField(w, "y", p.y);
    numberField(w, "p", p.p);
    if (p.hasWidth()) {
        numberField(w, "w", p.w);
    }
    // Only the written value is rounded, not the point in memory, so a tilt of 0.123 comes back as
    // 0.12 after a round trip.
    if (p.hasTilt()) {
        numberField(w, "t", roundTilt(p.t));
    }
    w.EndObject();
}

void writeStroke(JsonWriter& w, const Stroke& s) {
    w.StartObject();
    stringField(w, "id", s.id);
    colorField(w, "color", s.color);
    numberField(w, "width", s.width);
    nameField(w, "style", s.style);
    boolField(w, "locked", s.locked);
    boolField(w, "flat", s.flat);
    boolField(w, "cs", s.cs);
    boolField(w, "ce", s.ce);
    // "rec" and "at" are left out when unset, and "ly" when it is 0. readStroke then leaves those
    // fields as a new Stroke has them.
    if (s.rec) {
        stringField(w, "rec", *s.rec);
    }
    if (s.at) {
        intField(w, "at", *s.at);
    }
    if (s.ly != 0) {
        intField(w, "ly", s.ly);
    }
    key(w, "points");
    w.StartArray();
    for (const StrokePoint& p : s.points) {
        writePoint(w, p);
    }
    w.EndArray();
    w.EndObject();
}

void writeConnectorEnd(JsonWriter& w, const ConnectorEnd& end) {
    w.StartObject();
    numberField(w, "x", end.x);
    numberField(w, "y", end.y);
    // The anchor is written only together with a target. Without one it is dropped, and
    // readConnectorEnd falls back to the lookup's result for an empty name.
    if (end.target) {
        stringField(w, "target", *end.target);
        nameField(w, "anchor", end.anchor);
    }
    w.EndObject();
}

void writeElement(JsonWriter& w, const BoardElement& element) {
    w.StartObject();
    // The casts are unchecked, so kind() must agree with the actual class of the object. A new
    // kind needs a case here, or it is written as an empty object, and a branch in readElement, or
    // it is read as an image.
    switch (element.kind()) {
        case ElementKind::image:
            writeImage(w, static_cast<const ImageElement&>(element));
            break;
        case ElementKind::text:
            writeText(w, static_cast<const TextElement&>(element), "text");
            break;
        case ElementKind::sticky: {
            const auto& note = static_cast<const StickyNote&>(element);
            writeText(w, note, "sticky");
            colorField(w, "noteColor", note.noteColor);
            break;
        }
        case ElementKind::shape:
            writeShape(w, static_cast<const ShapeElement&>(element));
            break;
        case ElementKind::connector:
            writeConnector(w, static_cast<const ConnectorElement&>(element));
            break;
        case ElementKind::table:
            writeTable(w, static_cast<const TableElement&>(element));
            break;
    }
    w.EndObject();
}

void writePage(JsonWriter& w, const BoardPage& page) {
    w.StartObject();
    key(w, "strokes");
    writeStrokes(w, page.strokes);
    key(w, "elements");
    writeElements(w, page.elements);
    w.EndObject();
}

void writeBoard(JsonWriter& w, const BoardDocument& d) {
    w.StartObject();
    intField(w, "version", boardFormatVersion);
    stringField(w, "background", d.background);
    // Must stay the same colour as the "paper" default in readBoard, or boards saved without the
    // key would change colour when loaded.
    if (d.paper != 0xFFFFFFFF) {
        colorField(w, "paper", d.paper);
    }
    stringField(w, "id", d.id);
    stringField(w, "title", d.title);
    if (!d.notebook.isEmpty()) {
        stringField(w, "notebook", d.notebook);
    }
    if (!d.section.isEmpty()) {
        stringField(w, "section", d.section);
    }
    stringField(w, "modifiedAt", formatIsoUtc(d.modifiedAt));
    // The first page's strokes and elements go at the top level under the same keys writePage
    // uses, which lets readBoard pass the whole board to readPage. "pages" holds only the pages
    // after it.
    key(w, "strokes");
    writeStrokes(w, d.strokes);
    key(w, "elements");
    writeElements(w, d.elements);
    if (!d.pages.isEmpty()) {
        key(w, "pages");
        w.StartArray();
        for (const BoardPage& page : d.pages) {
            writePage(w, page);
        }
        w.EndArray();
    }
    if (d.page > 0) {
        intField(w, "page", d.page);
    }
    w.EndObject();
}

// ---- public readers ----

rapidjson::Document parseJsonText(QByteArrayView text) {
    // Has to run before parsing, since its purpose is to keep an overly nested document from being
    // built at all.
    if (nestsTooDeep(text)) {
        throw BoardFormatError("nested too deeply");
    }
    rapidjson::Document document;
    // Iterative: deep nesting costs heap, not stack. Full precision: numbers round-trip.
    constexpr unsigned flags = rapidjson::kParseIterativeFlag |
                               rapidjson::kParseValidateEncodingFlag |
                               rapidjson::kParseFullPrecisionFlag;
    // The length is given, so the text need not end in NUL. Malformed UTF-8 is a parse error here;
    // otherwise QString::fromUtf8 would later replace the bad bytes without notice. Anything but
    // whitespace after the JSON value is an error too.
    document.Parse<flags>(text.data(), size_t(text.size()));
    if (document.HasParseError()) {
        throw BoardFormatError(parseErrorText(document));
    }
    return document;
}

StrokePoint readPoint(const Value& o) {
    StrokePoint p;
    p.x = requiredNumber(o, "x");
    p.y = requiredNumber(o, "y");
    p.p = requiredNumber(o, "p");
    // When "w" or "t" is missing or null, the field keeps the value a new StrokePoint starts with.
    if (const Value* w = optionalMember(o, "w")) {
        p.w = asNumber(*w, "w");
    }
    if (const Value* t = optionalMember(o, "t")) {
        p.t = asNumber(*t, "t");
    }
    return p;
}

StrokePtr readStroke(const Value& o) {
    auto s = std::make_shared<Stroke>();
    s->id = asString(requiredMember(o, "id"), "id");
    s->color = asColor(requiredMember(o, "color"), "color");
    s->width = requiredNumber(o, "width");
    s->style = enumOr(o, "style", &strokeStyleByName);
    s->locked = boolOr(o, "locked", false);
    s->flat = boolOr(o, "flat", false);
    s->cs = boolOr(o, "cs", false);
    s->ce = boolOr(o, "ce", false);
    s->rec = optionalString(o, "rec");
    if (const Value* at = optionalMember(o, "at")) {
        s->at = asInteger(*at, "at", std::numeric_limits<std::int64_t>::min(),
                          std::numeric_limits<std::int64_t>::max());
    }
    if (const Value* ly = optionalMember(o, "ly")) {
        s->ly = asInt(*ly, "ly");
    }
    // "points" must be present but may be an empty array.
    const Value& points = asArray(requiredMember(o, "points"), "points");
    s->points.reserve(points.Size());
    for (const Value& point : points.GetArray()) {
        s->points.append(readPoint(asObject(point, "points")));
    }
    return s;
}

ConnectorEnd readConnectorEnd(const Value& o) {
    ConnectorEnd end;
    end.x = numberOr(o, "x", 0);
    end.y = numberOr(o, "y", 0);
    end.target = optionalString(o, "target");
    end.anchor = enumOr(o, "anchor", &connectorAnchorByName);
    return end;
}

ElementPtr readElement(const Value& o) {
    // A missing, unknown or non-text type is not an error in itself: it falls through to
    // readImage. An object of an unknown kind is then usually rejected for lacking members an
    // image needs, such as "assetName".
    const Value* type = optionalMember(o, "type");
    const QString kind = type && type->IsString() ? asString(*type, "type") : QString();
    if (kind == u"shape")
        return readShape(o);
    if (kind == u"connector")
        return readConnector(o);
    if (kind == u"sticky")
        return readSticky(o);
    if (kind == u"table")
        return readTable(o);
    if (kind == u"text")
        return readText(o);
    return readImage(o);
}

// Both lists are optional, and a missing one stays empty. readBoard also uses this on the board
// object itself to get the first page.
BoardPage readPage(const Value& o) {
    BoardPage page;
    if (const Value* strokes = optionalMember(o, "strokes")) {
        page.strokes = readStrokes(*strokes, "strokes");
    }
    if (const Value* elements = optionalMember(o, "elements")) {
        page.elements = readElements(*elements, "elements");
    }
    return page;
}

BoardDocument readBoard(const Value& root) {
    const Value& o = asObject(root, "board");

    // The upgrade of older versions, applied while reading instead of on a copy.
    const Value* versionValue = optionalMember(o, "version");
    // No version means 1. A fraction is dropped as for other integers, so 4.9 counts as 4 and the
    // page keys are ignored.
    const std::int64_t version =
        versionValue ? asInteger(*versionValue, "version", std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max())
                     : 1;
    const Value* pages = nullptr;
    const Value* page = nullptr;
    // Up to version 4, "pages" and "page" are ignored even when present. Above that, a "pages"
    // value that is not an array counts as absent, but an entry in it that is not an object still
    // throws.
    if (version > 4) {
        pages = optionalMember(o, "pages");
        if (pages && !pages->IsArray()) {
            pages = nullptr;
        }
        page = optionalMember(o, "page");
    }

    BoardDocument d;
    if (pages) {
        d.pages.reserve(pages->Size());
        for (const Value& entry : pages->GetArray()) {
            d.pages.append(readPage(asObject(entry, "pages")));
        }
    }
    // Comes after the pages are read because their number is the upper limit. Index 0 is the
    // top-level page, so two entries in "pages" allow 0 to 2: a stored 9 becomes 2 and -1 becomes
    // 0. Clamping in 64 bits comes before the cast to int.
    if (page) {
        d.page = int(std::clamp<std::int64_t>(
            asInteger(*page, "page", std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max()),
            0, d.pages.size()));
    }
    d.id = asString(requiredMember(o, "id"), "id");
    d.title = stringOr(o, "title", QString());
    const QString modified = asString(requiredMember(o, "modifiedAt"), "modifiedAt");
    // A time that cannot be parsed rejects the whole board; there is no fallback time.
    const std::optional<std::int64_t> modifiedAt = parseIsoTime(modified);
    if (!modifiedAt) {
        fail("not a time:", "modifiedAt");
    }
    d.modifiedAt = *modifiedAt;
    // Page 1 lies at the top level, with the keys of a page object.
    BoardPage first = readPage(o);
    d.strokes = std::move(first.strokes);
    d.elements = std::move(first.elements);
    d.background = stringOr(o, "background", QStringLiteral("plain"));
    d.paper = colorOr(o, "paper", 0xFFFFFFFF);
    d.notebook = stringOr(o, "notebook", QString());
    d.section = stringOr(o, "section", QString());
    return d;
}

// ---- text level ----

QByteArray boardToJson(const BoardDocument& document) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeBoard(writer, document);
    // Copies the bytes, as the buffer is destroyed on return.
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

BoardDocument boardFromJson(QByteArrayView text) {
    // The temporary document lives until readBoard has returned, and the board holds its own
    // copies of the texts, so nothing in it points into the document.
    return readBoard(parseJsonText(text));
}

// Turns a format error into an empty result and drops its message; call boardFromJson to learn the
// reason. Other exceptions, such as running out of memory, still reach the caller.
std::optional<BoardDocument> tryBoardFromJson(QByteArrayView text) {
    try {
        return boardFromJson(text);
    } catch (const BoardFormatError&) {
        return std::nullopt;
    }
}

QByteArray elementToJson(const BoardElement& element) {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    writeElement(writer, element);
    return QByteArray(buffer.GetString(), qsizetype(buffer.GetSize()));
}

ElementPtr elementFromJson(QByteArrayView text) {
    // Kept in a local because readElement works on references into it. The root must be an object;
    // an array or a bare value throws.
    const rapidjson::Document document = parseJsonText(text);
    return readElement(asObject(document, "element"));
}

}  // namespace velnor::reference
