#include "model/board_json.h"

#include "base/iso_time.h"
#include "model/board_summary_scan.h"
#include "model/json_parse.h"
#include "model/json_values.h"
#include "model/large_buffer.h"
#include "model/workers.h"

#include <rapidjson/document.h>
#include <simdjson.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velnor {

namespace {

using namespace json;

// ---- strokes: the bulk of a board, read with one pass over each object's keys ----

template <typename J>
StrokePoint readPoint(const J& o) {
    std::optional<J> x, y, p, w, t;
    forMembers(o, [&](std::string_view k, const J& v) {
        if (k.size() != 1) {
            return;
        }
        std::optional<J>* slot = nullptr;
        switch (k[0]) {
            case 'x':
                slot = &x;
                break;
            case 'y':
                slot = &y;
                break;
            case 'p':
                slot = &p;
                break;
            case 'w':
                slot = &w;
                break;
            case 't':
                slot = &t;
                break;
            default:
                return;
        }
        if (!*slot) {
            *slot = v;
        }
    });
    StrokePoint point;
    point.x = asNumber(required(x, "x"), "x");
    point.y = asNumber(required(y, "y"), "y");
    point.p = asNumber(required(p, "p"), "p");
    if (const std::optional<J> v = present(w)) {
        point.w = asNumber(*v, "w");
    }
    if (const std::optional<J> v = present(t)) {
        point.t = asNumber(*v, "t");
    }
    return point;
}

template <typename J>
StrokePtr readStroke(const J& o) {
    enum Key { id, color, width, style, locked, flat, cs, ce, rec, at, ly, points, count };
    static constexpr std::string_view names[count] = {
        "id", "color", "width", "style", "locked", "flat", "cs", "ce", "rec", "at", "ly", "points"};
    std::optional<J> found[count];
    forMembers(o, [&](std::string_view k, const J& v) {
        for (int i = 0; i < count; ++i) {
            if (k == names[i]) {
                if (!found[i]) {
                    found[i] = v;
                }
                return;
            }
        }
    });
    auto s = std::make_shared<Stroke>();
    s->id = asString(required(found[id], "id"), "id");
    s->color = asColor(required(found[color], "color"), "color");
    s->width = asNumber(required(found[width], "width"), "width");
    s->style = enumOr(found[style], "style", &strokeStyleByName);
    s->locked = boolOr(found[locked], "locked", false);
    s->flat = boolOr(found[flat], "flat", false);
    s->cs = boolOr(found[cs], "cs", false);
    s->ce = boolOr(found[ce], "ce", false);
    s->rec = optionalString(found[rec], "rec");
    if (const std::optional<J> v = present(found[at])) {
        s->at = asInteger(*v, "at", kInt64Min, kInt64Max);
    }
    if (const std::optional<J> v = present(found[ly])) {
        s->ly = asInt(*v, "ly");
    }
    const J list = asArray(required(found[points], "points"), "points");
    s->points.reserve(qsizetype(entryCount(list)));
    forEntries(list,
               [&](const J& point) { s->points.append(readPoint(asObject(point, "points"))); });
    return s;
}

// Large stroke lists are read on a few workers, each taking a run of strokes in order; the
// error of the earliest failing run is the one the sequential reading would have met first.
constexpr std::size_t kParallelReadStrokes = 1024;

template <typename J>
void readStrokeRun(const std::vector<J>& entries, std::size_t from, std::size_t to,
                   const char* name, StrokePtr* strokes) {
    for (std::size_t i = from; i < to; ++i) {
        strokes[i] = readStroke(asObject(entries[i], name));
    }
}

template <typename J>
QList<StrokePtr> readStrokes(const J& array, const char* name) {
    const std::vector<J> entries = entriesOf(asArray(array, name));
    QList<StrokePtr> strokes(qsizetype(entries.size()));
    const std::size_t workers = std::min(workerCount(), entries.size() / 256);
    if (entries.size() < kParallelReadStrokes || workers < 2) {
        readStrokeRun(entries, 0, entries.size(), name, strokes.data());
        return strokes;
    }
    // Taken once: the workers write only through it, never through the list.
    StrokePtr* const slots = strokes.data();
    std::vector<std::exception_ptr> errors(workers);
    onWorkers(workers, [&](std::size_t w) {
        try {
            readStrokeRun(entries, entries.size() * w / workers, entries.size() * (w + 1) / workers,
                          name, slots);
        } catch (...) {
            errors[w] = std::current_exception();
        }
    });
    for (const std::exception_ptr& e : errors) {
        if (e) {
            std::rethrow_exception(e);
        }
    }
    return strokes;
}

// ---- elements ----

template <typename J>
ElementPtr readElement(const J& o);

template <typename J>
QList<ElementPtr> readElements(const J& array, const char* name) {
    QList<ElementPtr> elements;
    elements.reserve(qsizetype(entryCount(asArray(array, name))));
    forEntries(array, [&](const J& entry) { elements.append(readElement(asObject(entry, name))); });
    return elements;
}

template <typename J>
void readBoxAndLock(const J& o, BoardElement& e, double defaultWidth, double defaultHeight) {
    e.id = asString(requiredMember(o, "id"), "id");
    e.x = requiredNumber(o, "x");
    e.y = requiredNumber(o, "y");
    e.width = numberOr(o, "width", defaultWidth);
    e.height = numberOr(o, "height", defaultHeight);
    e.locked = boolOr(o, "locked", false);
    e.rotation = numberOr(o, "rotation", 0);
}

template <typename J>
ElementPtr readImage(const J& o) {
    // Checked last to first, as the format has always checked them (the compiler evaluated
    // them as constructor arguments in that order), so a board with several faults reports
    // the same one.
    const int pixelHeight = asInt(requiredMember(o, "pixelHeight"), "pixelHeight");
    const int pixelWidth = asInt(requiredMember(o, "pixelWidth"), "pixelWidth");
    QString label = stringOr(o, "label", QString());
    QString assetName = asString(requiredMember(o, "assetName"), "assetName");
    const double height = requiredNumber(o, "height");
    const double width = requiredNumber(o, "width");
    const double y = requiredNumber(o, "y");
    const double x = requiredNumber(o, "x");
    QString id = asString(requiredMember(o, "id"), "id");
    auto e =
        std::make_shared<ImageElement>(std::move(id), x, y, width, height, std::move(assetName),
                                       std::move(label), pixelWidth, pixelHeight);
    e->locked = boolOr(o, "locked", false);
    e->rotation = numberOr(o, "rotation", 0);
    e->pdfAsset = optionalString(o, "pdfAsset");
    if (const std::optional<J> page = optionalMember(o, "pdfPage")) {
        e->pdfPage = asInt(*page, "pdfPage");
    }
    e->latex = optionalString(o, "latex");
    return e;
}

template <typename J>
void readTextFields(const J& o, TextElement& e, double fontSize, Argb color) {
    e.text = stringOr(o, "text", QString());
    e.fontFamily = stringOr(o, "fontFamily", QStringLiteral("Default"));
    e.fontSize = numberOr(o, "fontSize", fontSize);
    e.color = colorOr(o, "color", color);
}

template <typename J>
ElementPtr readText(const J& o) {
    auto e = std::make_shared<TextElement>();
    readBoxAndLock(o, *e, 0, 0);
    readTextFields(o, *e, 32, kDefaultTextColor);
    return e;
}

template <typename J>
ElementPtr readSticky(const J& o) {
    auto e = std::make_shared<StickyNote>();
    readBoxAndLock(o, *e, 220, 0);
    readTextFields(o, *e, 24, 0xFF222222);
    e->noteColor = colorOr(o, "noteColor", 0xFFFFF176);
    return e;
}

template <typename J>
ElementPtr readShape(const J& o) {
    auto e = std::make_shared<ShapeElement>();
    readBoxAndLock(o, *e, 160, 110);
    e->shape = enumOr(o, "kind", &shapeKindByName);
    e->fill = optionalColor(o, "fill");
    e->stroke = colorOr(o, "stroke", kDefaultLineColor);
    e->strokeWidth = numberOr(o, "strokeWidth", 3);
    e->text = stringOr(o, "text", QString());
    return e;
}

template <typename J>
ConnectorEnd readConnectorEnd(const J& o) {
    ConnectorEnd end;
    end.x = numberOr(o, "x", 0);
    end.y = numberOr(o, "y", 0);
    end.target = optionalString(o, "target");
    end.anchor = enumOr(o, "anchor", &connectorAnchorByName);
    return end;
}

template <typename J>
ElementPtr readConnector(const J& o) {
    QString id = asString(requiredMember(o, "id"), "id");
    ConnectorEnd start = readConnectorEnd(asObject(requiredMember(o, "start"), "start"));
    ConnectorEnd end = readConnectorEnd(asObject(requiredMember(o, "end"), "end"));
    // Last to first, as in the image.
    const bool locked = boolOr(o, "locked", false);
    const double strokeWidth = numberOr(o, "strokeWidth", 3);
    const Argb color = colorOr(o, "color", kDefaultLineColor);
    const bool arrow = boolOr(o, "arrow", true);
    const ConnectorStyle style = enumOr(o, "style", &connectorStyleByName);
    return std::make_shared<ConnectorElement>(std::move(id), std::move(start), std::move(end),
                                              style, arrow, color, strokeWidth, locked);
}

template <typename J>
std::optional<std::vector<J>> arrayMember(const J& o, const char* name) {
    const std::optional<J> v = findMember(o, name);
    if (v && kindOf(*v) == Kind::array) {
        return entriesOf(*v);
    }
    return std::nullopt;
}

// The numbers of an array, in order, other entries skipped; padded to at least one entry.
template <typename J>
QList<double> tableSizes(const J& o, const char* name, double fallback) {
    QList<double> sizes;
    if (const auto list = arrayMember(o, name)) {
        for (const J& v : *list) {
            if (isNumber(v)) {
                sizes.append(toDouble(v));
            }
        }
    }
    if (sizes.isEmpty()) {
        sizes.append(fallback);
    }
    return sizes;
}

template <typename J>
ElementPtr readTable(const J& o) {
    const QList<double> colWidths = tableSizes(o, "colWidths", 120);
    const QList<double> rowHeights = tableSizes(o, "rowHeights", 44);
    const auto cells = arrayMember(o, "cells");
    QList<QStringList> grid;
    grid.reserve(rowHeights.size());
    for (qsizetype r = 0; r < rowHeights.size(); ++r) {
        std::optional<std::vector<J>> source;
        if (cells && std::size_t(r) < cells->size() &&
            kindOf((*cells)[std::size_t(r)]) == Kind::array) {
            source = entriesOf((*cells)[std::size_t(r)]);
        }
        QStringList row;
        row.reserve(colWidths.size());
        for (qsizetype c = 0; c < colWidths.size(); ++c) {
            const J* cell =
                source && std::size_t(c) < source->size() ? &(*source)[std::size_t(c)] : nullptr;
            row.append(cell && kindOf(*cell) == Kind::string ? utf8Text(toText(*cell)) : QString());
        }
        grid.append(row);
    }
    QString id = asString(requiredMember(o, "id"), "id");
    // Last to first, as in the image.
    const std::optional<Argb> fill = optionalColor(o, "fill");
    const double borderWidth = numberOr(o, "borderWidth", 1.5);
    const Argb borderColor = colorOr(o, "borderColor", kDefaultTableBorderColor);
    const Argb textColor = colorOr(o, "textColor", kDefaultTableTextColor);
    const bool header = boolOr(o, "header", true);
    const double rotation = numberOr(o, "rotation", 0);
    const bool locked = boolOr(o, "locked", false);
    const double fontSize = numberOr(o, "fontSize", 18);
    const double y = requiredNumber(o, "y");
    const double x = requiredNumber(o, "x");
    return std::make_shared<TableElement>(std::move(grid), colWidths, rowHeights, std::move(id), x,
                                          y, fontSize, locked, rotation, header, textColor,
                                          borderColor, borderWidth, fill);
}

template <typename J>
ElementPtr readElement(const J& o) {
    const std::optional<J> type = optionalMember(o, "type");
    const QString kind =
        type && kindOf(*type) == Kind::string ? utf8Text(toText(*type)) : QString();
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

// ---- boards ----

// The stroke lists as read apart from the rest of the board (readBoardInPieces): in the
// text the rest is parsed from, list k stands as the array [kListMarker + k].
constexpr std::int64_t kListMarker = 7'305'962'184'000'000;

struct StrokesReadApart {
    std::vector<QList<StrokePtr>> lists;
    std::vector<std::exception_ptr> errors;  // of each list's first stroke that could not be read
};

// k when `v` stands for list k of `lists`.
std::optional<std::size_t> markedList(const Simd& v, std::size_t lists) {
    dom::array entries;
    if (v.get_array().get(entries) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    auto it = entries.begin();
    if (it == entries.end()) {
        return std::nullopt;
    }
    const Simd entry = *it;
    if (entry.type() != dom::element_type::INT64 || ++it != entries.end()) {
        return std::nullopt;
    }
    const std::int64_t k = toInt64(entry) - kListMarker;
    return k >= 0 && std::uint64_t(k) < lists ? std::optional(std::size_t(k)) : std::nullopt;
}

template <typename J>
BoardPage readPage(const J& o, const StrokesReadApart* apart) {
    BoardPage page;
    if (const std::optional<J> strokes = optionalMember(o, "strokes")) {
        std::optional<std::size_t> list;
        if constexpr (std::is_same_v<J, Simd>) {
            if (apart) {
                list = markedList(*strokes, apart->lists.size());
            }
        }
        if (!list) {
            page.strokes = readStrokes(*strokes, "strokes");
        } else if (apart->errors[*list]) {
            std::rethrow_exception(apart->errors[*list]);
        } else {
            page.strokes = apart->lists[*list];
        }
    }
    if (const std::optional<J> elements = optionalMember(o, "elements")) {
        page.elements = readElements(*elements, "elements");
    }
    return page;
}

// With `apart`, the stroke lists read apart stand marked in `root`.
template <typename J>
BoardDocument readBoard(const J& root, const StrokesReadApart* apart = nullptr) {
    const J o = asObject(root, "board");

    // The upgrade of older versions, applied while reading instead of on a copy.
    const std::optional<J> versionValue = optionalMember(o, "version");
    const std::int64_t version =
        versionValue ? asInteger(*versionValue, "version", kInt64Min, kInt64Max) : 1;
    std::optional<J> pages;
    std::optional<J> page;
    if (version > 4) {
        pages = optionalMember(o, "pages");
        if (pages && kindOf(*pages) != Kind::array) {
            pages.reset();
        }
        page = optionalMember(o, "page");
    }

    BoardDocument d;
    d.formatVersion = version;
    if (pages) {
        d.pages.reserve(qsizetype(entryCount(*pages)));
        forEntries(*pages, [&](const J& entry) {
            d.pages.append(readPage(asObject(entry, "pages"), apart));
        });
    }
    if (page) {
        d.page = int(std::clamp<std::int64_t>(asInteger(*page, "page", kInt64Min, kInt64Max), 0,
                                              d.pages.size()));
    }
    d.id = asString(requiredMember(o, "id"), "id");
    d.title = stringOr(o, "title", QString());
    const QString modified = asString(requiredMember(o, "modifiedAt"), "modifiedAt");
    const std::optional<std::int64_t> modifiedAt = parseIsoTime(modified);
    if (!modifiedAt) {
        fail("not a time:", "modifiedAt");
    }
    d.modifiedAt = *modifiedAt;
    // Page 1 lies at the top level, with the keys of a page object.
    BoardPage first = readPage(o, apart);
    d.strokes = std::move(first.strokes);
    d.elements = std::move(first.elements);
    d.background = stringOr(o, "background", QStringLiteral("plain"));
    d.paper = colorOr(o, "paper", 0xFFFFFFFF);
    d.notebook = stringOr(o, "notebook", QString());
    d.section = stringOr(o, "section", QString());
    return d;
}

// ---- text ----

// A board nests about seven levels deep; far deeper nesting is hostile input.
constexpr int kMaxNesting = 256;

// The nesting of the raw text, for texts simdjson refuses, so RapidJSON never builds it.
bool nestsTooDeep(QByteArrayView text) {
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxNesting) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// First touching fresh memory costs more than parsing: measured on a 57 MB text, a parse
// into a new parser took 0.6-1.4 s, into one used before 0.06 s. So each thread keeps its
// parser and padded copy for the next text of ordinary size; after a large board they go,
// since holding a few times a large board's size per thread costs more than it saves.
struct ParserBuffers {
    dom::parser parser;
    LargeBuffer padded;

    // Sizes the parser for a text of `size` bytes; false when memory is short.
    bool prepare(std::size_t size) {
        const std::size_t wanted = std::max<std::size_t>(size, 4096);
        const bool tooSmall = parser.capacity() < wanted;
        const bool tooLarge = parser.capacity() > 4 * wanted && parser.capacity() > kKeep;
        if (tooSmall || tooLarge || parser.max_depth() != kMaxNesting) {
            if (parser.allocate(wanted, kMaxNesting) != simdjson::SUCCESS ||
                parser.doc.allocate(wanted) != simdjson::SUCCESS) {
                return false;
            }
            // The buffers are sized for the worst text (tape: 8 bytes per byte of text);
            // advice costs nothing for the parts never touched.
            adviseHugePages(parser.implementation->structural_indexes.get(), wanted * 4);
            adviseHugePages(parser.doc.tape.get(), wanted * 8);
            adviseHugePages(parser.doc.string_buf.get(), wanted * 5 / 3);
            // New buffers are first touched on a few workers, as far as a board text of this
            // size usually fills them (per byte of text: 0.2 structural indexes of 4 bytes,
            // 1.2 bytes of tape, 0.25 bytes of strings), and the rest as the parse needs it.
            touchLarge(parser.implementation->structural_indexes.get(), size * 8 / 10);
            touchLarge(parser.doc.tape.get(), size * 13 / 10);
            touchLarge(parser.doc.string_buf.get(), size * 3 / 10);
        }
        return true;
    }

    // The padded copy of the text, or null when memory is short.
    const char* paddedCopy(QByteArrayView text) {
        const std::size_t size = std::size_t(text.size());
        const std::size_t wanted = std::max<std::size_t>(size, 4096);
        const std::size_t paddedSize = size + simdjson::SIMDJSON_PADDING;
        if (padded.size() < paddedSize || (padded.size() > 4 * wanted && padded.size() > kKeep)) {
            try {
                padded = LargeBuffer(paddedSize);
            } catch (const std::bad_alloc&) {
                padded = LargeBuffer();
                return nullptr;
            }
        }
        copyLarge(padded.data(), text.data(), size);
        // simdjson reads a little past the end of the text.
        std::memset(padded.data() + size, 0, simdjson::SIMDJSON_PADDING);
        return padded.data();
    }

    void release() {
        parser = dom::parser();
        padded = LargeBuffer();
    }

    // Buffers for texts up to this size stay whatever comes next.
    static constexpr std::size_t kKeep = std::size_t(1) << 20;
    // Buffers used for a larger text are let go once it is read.
    static constexpr std::size_t kKeepAfter = std::size_t(8) << 20;
};

struct ReleaseAfterLargeText {
    ParserBuffers& buffers;
    std::size_t size;
    ~ReleaseAfterLargeText() {
        if (size > ParserBuffers::kKeepAfter) {
            buffers.release();
        }
    }
};

static_assert(boardJsonPadding >= simdjson::SIMDJSON_PADDING);

// ---- the stroke lists parsed apart ----

// Nearly all of a large board's text is its pages' stroke lists, and one parse of the whole
// text keeps one core busy for most of the read. So every list is cut at the strokes'
// boundaries as the writer writes them, each stroke is parsed and read on a worker, and the
// rest of the board is parsed with a marker in each list's place. The text is exactly the
// rest with the strokes put back between commas, so when every piece parses, the board is
// the one the whole text gives: the cuts found only decide whether the pieces parse, and the
// markers which lists the board reads. A cut in the wrong place always leaves a piece that
// does not parse, and then the whole text is read as usual.

constexpr std::size_t kPiecesFrom = std::size_t(256) << 10;
constexpr std::string_view kListStart = "\"strokes\":[";
constexpr std::string_view kBetweenStrokes = "},{\"id\":\"";  // the comma at 1
constexpr std::string_view kListEnd = "}],\"elements\":";     // the ']' at 1

bool textAt(std::string_view text, std::size_t at, std::string_view what) {
    return text.compare(at, what.size(), what) == 0;
}

// The commas between strokes and the ends of lists, found in [from, to).
struct Cuts {
    std::vector<std::size_t> commas;
    std::vector<std::size_t> ends;
};

void findCuts(std::string_view text, std::size_t from, std::size_t to, Cuts& cuts) {
    for (std::size_t i = from; i < to; ++i) {
        const void* brace = std::memchr(text.data() + i, '}', to - i);
        if (!brace) {
            return;
        }
        i = std::size_t(static_cast<const char*>(brace) - text.data());
        if (textAt(text, i, kBetweenStrokes)) {
            cuts.commas.push_back(i + 1);
        } else if (textAt(text, i, kListEnd)) {
            cuts.ends.push_back(i + 1);
        }
    }
}

// A page's strokes nest four levels below the board (the board, its pages, the page, the
// list), the board's own two; lists marked deeper than that are not read in pieces.
constexpr int kListNesting = 4;
constexpr int kStrokeNesting = kMaxNesting - kListNesting;

// How many times each list's marker stands `level` or fewer levels deep, `v` at `level`.
void countMarkers(const Simd& v, int level, std::vector<int>& seen) {
    const Kind kind = kindOf(v);
    if (kind == Kind::array) {
        if (const std::optional<std::size_t> k = markedList(v, seen.size())) {
            ++seen[*k];
            return;
        }
    }
    if (level == kListNesting) {
        return;
    }
    if (kind == Kind::array) {
        forEntries(v, [&](const Simd& e) { countMarkers(e, level + 1, seen); });
    } else if (kind == Kind::object) {
        forMembers(v, [&](std::string_view, const Simd& e) { countMarkers(e, level + 1, seen); });
    }
}

// The workers' point lists are tens of megabytes of fresh memory. glibc grows a thread's heap
// 128 KB at a time, each growth a system call that waits on the other workers' page faults,
// and a heap grown that little at a time never holds whole huge pages. Grown 64 MB at a
// time, the store opened the 50,000-stroke board in 0.36-0.57 s instead of 0.71-0.80 s. Set
// for the read only, so the heaps keep no such spare memory afterwards.
class FastHeapGrowth {
public:
    FastHeapGrowth() {
#if defined(__GLIBC__)
        if (reads_.fetch_add(1) == 0) {
            mallopt(M_TOP_PAD, 64 << 20);
        }
#endif
    }
    ~FastHeapGrowth() {
#if defined(__GLIBC__)
        if (reads_.fetch_sub(1) == 1) {
            mallopt(M_TOP_PAD, 128 << 10);  // glibc's default
        }
#endif
    }
    FastHeapGrowth(const FastHeapGrowth&) = delete;
    FastHeapGrowth& operator=(const FastHeapGrowth&) = delete;

private:
    static inline std::atomic<int> reads_{0};
};

// The memory a worker's point lists come from is backed by huge pages, so its first touch
// faults once per 2 MB instead of once per 4 KB: with the growth above, the 50,000-stroke
// board opened in 0.39-0.43 s instead of 0.57-0.67 s. glibc gives a thread's arena heaps of
// 64 MB, aligned to their size: the heap of an allocation is the block around it. Where it
// is not (the main arena), the block may take in other memory of the process, for which the
// advice is a hint as harmless.
constexpr std::uintptr_t kHeapBlock = std::uintptr_t(64) << 20;

class HugeHeap {
public:
    // The block around `at`, advised unless it already was.
    void cover(const void* at) {
        const std::uintptr_t block = std::uintptr_t(at) / kHeapBlock * kHeapBlock;
        if (block != advised_) {
            advised_ = block;
            adviseHugePages(reinterpret_cast<void*>(block), kHeapBlock);
        }
    }
    // The heap this thread allocates from now.
    void coverNext() {
        if (void* probe = std::malloc(1)) {
            cover(probe);
            std::free(probe);
        }
    }

private:
    std::uintptr_t advised_ = 0;
};

// The text of parsed pieces goes back in whole huge pages, which the text's buffer has.
constexpr std::uintptr_t kGiveBackUnit = std::uintptr_t(2) << 20;

// The pieces of all lists in text order: piece i is [starts[i], ends[i]); list k's pieces
// are [firstOfList[k], firstOfList[k + 1]).
struct Pieces {
    std::vector<std::size_t> starts, ends, firstOfList;
};

// What one worker made of its run of pieces.
struct PieceRun {
    std::vector<std::exception_ptr> errors;  // per list, of its first stroke that could not be read
    bool parsed = true;                      // false: a piece did not parse
    bool gaveBack = false;                   // pages of its text went back
};

// Reads pieces [from, to) into `strokes`. With `giveBack`, the pages of pieces read go back
// to the system as the run goes on.
void readPieces(const char* text, const Pieces& pieces, std::size_t from, std::size_t to,
                bool giveBack, StrokePtr* strokes, PieceRun& run) noexcept {
    const std::vector<std::size_t>& starts = pieces.starts;
    const std::vector<std::size_t>& ends = pieces.ends;
    const auto unitAt = [&](std::size_t at, std::uintptr_t roundUp) {
        return (std::uintptr_t(text + at) + roundUp) / kGiveBackUnit * kGiveBackUnit;
    };
    std::uintptr_t given = from < to ? unitAt(starts[from], kGiveBackUnit - 1) : 0;
    HugeHeap heap;
    heap.coverNext();
    try {
        // Each piece is parsed where it lies: the rest of the text follows it. The parser
        // goes with the run, so a huge stroke leaves no huge buffers behind on the thread.
        dom::parser parser;
        std::size_t list = std::size_t(std::upper_bound(pieces.firstOfList.begin(),
                                                        pieces.firstOfList.end(), from) -
                                       pieces.firstOfList.begin()) -
                           1;
        std::size_t read = 0;
        for (std::size_t i = from; i < to; ++i) {
            while (pieces.firstOfList[list + 1] <= i) {
                ++list;
            }
            const std::size_t size = ends[i] - starts[i];
            if (parser.capacity() < size || parser.max_depth() != kStrokeNesting) {
                if (parser.allocate(std::max<std::size_t>(size, 8 << 10), kStrokeNesting) !=
                    simdjson::SUCCESS) {
                    run.parsed = false;
                    return;
                }
            }
            dom::element root;
            if (parser.parse(text + starts[i], size, false).get(root) != simdjson::SUCCESS) {
                run.parsed = false;
                return;
            }
            // After an error the list's pieces are still parsed: the text must parse whole.
            if (!run.errors[list]) {
                try {
                    strokes[i] = readStroke(asObject(root, "strokes"));
                    // A heap that filled up is followed by a new one.
                    if (++read % 64 == 0) {
                        heap.cover(strokes[i].get());
                    }
                } catch (...) {
                    run.errors[list] = std::current_exception();
                }
            }
            // The parsed piece holds nothing of the text: pieces are parsed where they lie.
            // Between lists lies only the rest, copied before the pieces are read.
            if (giveBack && unitAt(ends[i], 0) > given) {
                const std::uintptr_t done = unitAt(ends[i], 0);
                giveBackPages(reinterpret_cast<char*>(given), reinterpret_cast<char*>(done));
                given = done;
                run.gaveBack = true;
            }
        }
    } catch (...) {
        run.parsed = false;
    }
}

// The board, or nothing when the text is not cut as above or a piece does not parse.
// `text` is followed by simdjson's padding.
std::optional<BoardDocument> readBoardInPieces(std::string_view text, ParserBuffers& buffers) {
    constexpr std::size_t npos = std::string_view::npos;
    if (text.size() < kPiecesFrom) {
        return std::nullopt;
    }
    const std::boyer_moore_horspool_searcher listStart(kListStart.begin(), kListStart.end());
    // The first stroke of the next list that has one, from `at` on.
    const auto nextList = [&](std::size_t at) -> std::size_t {
        while (at < text.size()) {
            const auto found =
                std::search(text.begin() + std::ptrdiff_t(at), text.end(), listStart);
            if (found == text.end()) {
                return npos;
            }
            at = std::size_t(found - text.begin()) + kListStart.size();
            if (at < text.size() && text[at] == '{') {
                return at;
            }
        }
        return npos;
    };
    const std::size_t first = nextList(0);
    if (first == npos) {
        return std::nullopt;
    }

    const std::size_t workers = workerCount();
    std::vector<Cuts> cuts(workers);
    const std::size_t span = text.size() - first;
    onWorkers(workers, [&](std::size_t w) {
        findCuts(text, first + span * w / workers, first + span * (w + 1) / workers, cuts[w]);
    });
    std::vector<std::size_t> commas, ends;
    for (const Cuts& c : cuts) {
        commas.insert(commas.end(), c.commas.begin(), c.commas.end());
        ends.insert(ends.end(), c.ends.begin(), c.ends.end());
    }
    // Each list from its first stroke to the end found next; between lists, the next start.
    Pieces pieces;
    std::vector<std::size_t> listFrom, listTo;
    for (std::size_t from = first; from != npos;) {
        const auto end = std::upper_bound(ends.begin(), ends.end(), from);
        if (end == ends.end()) {
            return std::nullopt;
        }
        listFrom.push_back(from);
        listTo.push_back(*end);
        pieces.firstOfList.push_back(pieces.starts.size());
        pieces.starts.push_back(from);
        for (auto c = std::upper_bound(commas.begin(), commas.end(), from);
             c != commas.end() && *c < *end; ++c) {
            pieces.ends.push_back(*c);
            pieces.starts.push_back(*c + 1);
        }
        pieces.ends.push_back(*end);
        from = nextList(*end);
    }
    const std::size_t lists = listFrom.size();
    const std::size_t count = pieces.starts.size();
    pieces.firstOfList.push_back(count);
    // Lists cut in a few pieces only were not written as the writer writes them, or gain
    // nothing from them.
    if (count < 2 * workers) {
        return std::nullopt;
    }

    // Runs of about equal bytes.
    std::vector<std::size_t> bounds(workers + 1, count);
    const std::size_t piecesFrom = pieces.starts.front();
    const std::size_t piecesTo = pieces.ends.back();
    for (std::size_t w = 0; w < workers; ++w) {
        const std::size_t at = piecesFrom + (piecesTo - piecesFrom) * w / workers;
        bounds[w] = std::size_t(std::lower_bound(pieces.starts.begin(), pieces.starts.end(), at) -
                                pieces.starts.begin());
    }
    // The rest of the board, with each list marked, first: while it does not parse, or holds
    // a list the pieces cannot stand for, the whole text is still wanted.
    std::string rest;
    {
        std::size_t listBytes = 0;
        for (std::size_t k = 0; k < lists; ++k) {
            listBytes += listTo[k] - listFrom[k];
        }
        rest.reserve(text.size() - listBytes + 24 * lists + simdjson::SIMDJSON_PADDING);
        std::size_t at = 0;
        for (std::size_t k = 0; k < lists; ++k) {
            rest.append(text.substr(at, listFrom[k] - at))
                .append(std::to_string(kListMarker + std::int64_t(k)));
            at = listTo[k];
        }
        rest.append(text.substr(at));
    }
    const std::size_t restSize = rest.size();
    rest.append(simdjson::SIMDJSON_PADDING, '\0');
    dom::element root;
    if (!buffers.prepare(restSize) ||
        buffers.parser.parse(rest.data(), restSize, false).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    // Each marker once, and no deeper than the pieces' nesting allows for: the text may
    // hold arrays that look like markers, but not where a marker stands.
    std::vector<int> seen(lists, 0);
    countMarkers(root, 1, seen);
    if (std::any_of(seen.begin(), seen.end(), [](int n) { return n != 1; })) {
        return std::nullopt;
    }

    SpendableText* const spendable = SpendableText::covering(text.data(), text.size());
    std::vector<StrokePtr> strokes(count);
    std::vector<PieceRun> runs(workers);
    for (PieceRun& run : runs) {
        run.errors.resize(lists);
    }
    {
        const FastHeapGrowth growth;
        onWorkers(workers, [&](std::size_t w) {
            readPieces(text.data(), pieces, bounds[w], bounds[w + 1], spendable != nullptr,
                       strokes.data(), runs[w]);
        });
    }
    for (const PieceRun& run : runs) {
        if (!run.parsed) {
            if (std::any_of(runs.begin(), runs.end(),
                            [](const PieceRun& r) { return r.gaveBack; })) {
                // The whole text would be read next, and part of it is gone.
                spendable->markWantedAgain();
                throw BoardFormatError("the text was given back before it could be read whole");
            }
            return std::nullopt;
        }
    }
    StrokesReadApart apart;
    apart.lists.resize(lists);
    apart.errors.resize(lists);
    for (std::size_t k = 0; k < lists; ++k) {
        // The earliest run's error is the list's first.
        for (const PieceRun& run : runs) {
            if (run.errors[k]) {
                apart.errors[k] = run.errors[k];
                break;
            }
        }
        if (!apart.errors[k]) {
            const auto from = strokes.begin() + std::ptrdiff_t(pieces.firstOfList[k]);
            const auto to = strokes.begin() + std::ptrdiff_t(pieces.firstOfList[k + 1]);
            apart.lists[k] =
                QList<StrokePtr>(std::make_move_iterator(from), std::make_move_iterator(to));
        }
    }
    return readBoard(root, &apart);
}

// Reads the text with `read`, given the root value, unless `inPieces` reads it first (given
// the text with simdjson's padding after it); with `padded`, the text is followed by
// boardJsonPadding readable bytes and is parsed where it lies. simdjson refuses anything
// nested deeper than the limit, so a text it accepts needs no separate depth scan.
template <typename Result, typename Read, typename InPieces>
Result readText(QByteArrayView text, Read&& read, bool padded, InPieces&& inPieces) {
    thread_local ParserBuffers buffers;
    const ReleaseAfterLargeText release{buffers, std::size_t(text.size())};
    const std::size_t size = std::size_t(text.size());
    // An empty view may have no data at all.
    const char* parsed = padded && !text.isEmpty() ? text.data() : buffers.paddedCopy(text);
    if (parsed) {
        if (std::optional<Result> result = inPieces(std::string_view(parsed, size), buffers)) {
            return std::move(*result);
        }
        dom::element root;
        if (buffers.prepare(size) &&
            buffers.parser.parse(parsed, size, false).get(root) == simdjson::SUCCESS) {
            return read(root);
        }
    }
    if (nestsTooDeep(text)) {
        throw BoardFormatError("nested too deeply");
    }
    rapidjson::Document document;
    if (const std::optional<std::string> error = parseJson(document, text.data(), size)) {
        throw BoardFormatError("not valid JSON: " + *error);
    }
    return read(Rapid{&document});
}

BoardDocument readBoardText(QByteArrayView text, bool padded) {
    return readText<BoardDocument>(
        text, [](const auto& root) { return readBoard(root); }, padded, &readBoardInPieces);
}

}  // namespace

std::optional<BoardSummary> tryBoardSummaryFromJson(QByteArrayView text) {
    if (std::optional<BoardSummary> summary =
            SummaryScan(text.data(), std::size_t(text.size())).run()) {
        return summary;
    }
    const std::optional<BoardDocument> board = tryBoardFromJson(text);
    return board ? std::optional(summaryOf(*board)) : std::nullopt;
}

BoardDocument boardFromJson(QByteArrayView text) {
    return readBoardText(text, false);
}

std::optional<BoardDocument> tryBoardFromJson(QByteArrayView text) {
    try {
        return boardFromJson(text);
    } catch (const BoardFormatError&) {
        return std::nullopt;
    }
}

std::optional<BoardDocument> tryBoardFromPaddedJson(QByteArrayView text) {
    try {
        return readBoardText(text, true);
    } catch (const BoardFormatError&) {
        return std::nullopt;
    }
}

ElementPtr elementFromJson(QByteArrayView text) {
    return readText<ElementPtr>(
        text, [](const auto& root) { return readElement(asObject(root, "element")); }, false,
        [](std::string_view, ParserBuffers&) { return std::optional<ElementPtr>(); });
}

}  // namespace velnor
