#include "model/board_json.h"

#include "base/iso_time.h"
#include "model/large_buffer.h"
#include "model/workers.h"

#include <rapidjson/internal/dtoa.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace velnor {

namespace {

// Compact JSON into one buffer sized up front. Doubles go through RapidJSON's own digit
// generator, so every number keeps the exact spelling files have always had.
class JsonOut {
public:
    // `before` and `after` bytes around the text are left to the caller.
    explicit JsonOut(qsizetype capacity, qsizetype before = 0, qsizetype after = 0)
        : before_(before), after_(after) {
        capacity = std::max<qsizetype>(capacity, 64);
        buffer_.resize(before_ + capacity + after_);
        if (buffer_.size() >= kLargeText) {
            // Not touched yet: the workers' first writes then fault per huge page.
            adviseHugePages(buffer_.data(), std::size_t(buffer_.size()));
        }
        start_ = at_ = buffer_.data() + before_;
        end_ = start_ + capacity;
    }
    // Writes into [begin, end) of a buffer someone else owns, and into one of its own only
    // if the text outgrows that.
    JsonOut(char* begin, char* end) : start_(begin), at_(begin), end_(end), borrowed_(true) {}

    const char* data() const { return start_; }
    qsizetype size() const { return at_ - start_; }
    bool outgrew() const { return outgrew_; }
    // Where the next byte goes; advance() counts bytes written there by others.
    char* cursor() { return at_; }
    void advance(qsizetype n) { at_ += n; }

    void reserve(qsizetype n) {
        if (end_ - at_ < n) {
            grow(n);
        }
    }
    void put(char c) {
        reserve(1);
        *at_++ = c;
    }
    void raw(const char* text, qsizetype n) {
        reserve(n);
        std::memcpy(at_, text, size_t(n));
        at_ += n;
    }
    template <std::size_t N>
    void literal(const char (&text)[N]) {
        raw(text, qsizetype(N - 1));
    }

    // JSON has no NaN or infinity; a bad number in memory must not make the whole file
    // unreadable, so it is written as 0.
    void number(double value) {
        reserve(32);
        at_ = rapidjson::internal::dtoa(std::isfinite(value) ? value : 0.0, at_);
    }
    void integer(std::int64_t value) {
        reserve(24);
        at_ = std::to_chars(at_, at_ + 24, value).ptr;
    }
    void boolean(bool value) {
        if (value) {
            literal("true");
        } else {
            literal("false");
        }
    }

    void string(QStringView text) {
        // Most texts (ids, names) are ASCII and need no conversion buffer.
        bool ascii = true;
        for (QChar c : text) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            reserve(2 + text.size() * 6);
            *at_++ = '"';
            for (QChar c : text) {
                escaped(char(c.unicode()));
            }
            *at_++ = '"';
            return;
        }
        const QByteArray utf8 = text.toUtf8();
        reserve(2 + utf8.size() * 6);
        *at_++ = '"';
        for (char c : utf8) {
            escaped(c);
        }
        *at_++ = '"';
    }

    QByteArray take() {
        buffer_.truncate(before_ + (at_ - start_) + after_);
        start_ = at_ = end_ = nullptr;
        return std::move(buffer_);
    }

private:
    // The escapes RapidJSON's Writer makes: short forms where JSON has them, else \u00XX.
    void escaped(char c) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && c != '"' && c != '\\') {
            *at_++ = c;
            return;
        }
        *at_++ = '\\';
        switch (c) {
            case '"':
                *at_++ = '"';
                return;
            case '\\':
                *at_++ = '\\';
                return;
            case '\b':
                *at_++ = 'b';
                return;
            case '\f':
                *at_++ = 'f';
                return;
            case '\n':
                *at_++ = 'n';
                return;
            case '\r':
                *at_++ = 'r';
                return;
            case '\t':
                *at_++ = 't';
                return;
            default:
                break;
        }
        static constexpr char hex[] = "0123456789ABCDEF";
        *at_++ = 'u';
        *at_++ = '0';
        *at_++ = '0';
        *at_++ = hex[u >> 4];
        *at_++ = hex[u & 15];
    }

    void grow(qsizetype n) {
        const qsizetype used = at_ - start_;
        const qsizetype wanted = std::max<qsizetype>((end_ - start_) * 2, used + n);
        if (borrowed_) {
            buffer_.resize(wanted);
            std::memcpy(buffer_.data(), start_, std::size_t(used));
            borrowed_ = false;
            outgrew_ = true;
        } else {
            buffer_.resize(before_ + wanted + after_);
        }
        start_ = buffer_.data() + before_;
        at_ = start_ + used;
        end_ = start_ + wanted;
    }

    static constexpr qsizetype kLargeText = qsizetype(4) << 20;

    QByteArray buffer_;
    qsizetype before_ = 0;
    qsizetype after_ = 0;
    char* start_ = nullptr;
    char* at_ = nullptr;
    char* end_ = nullptr;
    bool borrowed_ = false;
    bool outgrew_ = false;
};

// Keys are written with the comma that leads them, or without one for an object's first.
template <std::size_t N>
void first(JsonOut& out, const char (&keyText)[N]) {
    out.put('"');
    out.raw(keyText, qsizetype(N - 1));
    out.literal("\":");
}
template <std::size_t N>
void next(JsonOut& out, const char (&keyText)[N]) {
    out.literal(",\"");
    out.raw(keyText, qsizetype(N - 1));
    out.literal("\":");
}

template <typename E>
QStringView nameOf(E value) {
    return QStringView(EnumNames<E>::names[std::size_t(value)]);
}

// Two decimals, halves away from zero.
double roundTilt(double t) {
    return std::round(t * 100) / 100;
}

void writeElement(JsonOut& out, const BoardElement& element);

void writePoint(JsonOut& out, const StrokePoint& p) {
    out.literal("{\"x\":");
    out.number(p.x);
    out.literal(",\"y\":");
    out.number(p.y);
    out.literal(",\"p\":");
    out.number(p.p);
    if (p.hasWidth()) {
        out.literal(",\"w\":");
        out.number(p.w);
    }
    if (p.hasTilt()) {
        out.literal(",\"t\":");
        out.number(roundTilt(p.t));
    }
    out.put('}');
}

void writeStroke(JsonOut& out, const Stroke& s) {
    out.put('{');
    first(out, "id");
    out.string(s.id);
    next(out, "color");
    out.integer(s.color);
    next(out, "width");
    out.number(s.width);
    next(out, "style");
    out.string(nameOf(s.style));
    next(out, "locked");
    out.boolean(s.locked);
    next(out, "flat");
    out.boolean(s.flat);
    next(out, "cs");
    out.boolean(s.cs);
    next(out, "ce");
    out.boolean(s.ce);
    if (s.rec) {
        next(out, "rec");
        out.string(*s.rec);
    }
    if (s.at) {
        next(out, "at");
        out.integer(*s.at);
    }
    if (s.ly != 0) {
        next(out, "ly");
        out.integer(s.ly);
    }
    next(out, "points");
    out.put('[');
    for (qsizetype i = 0; i < s.points.size(); ++i) {
        if (i > 0) {
            out.put(',');
        }
        writePoint(out, s.points[i]);
    }
    out.literal("]}");
}

// About what a stroke's text takes, a little above what usual numbers need.
qsizetype strokeEstimate(const Stroke& s) {
    qsizetype bytes = 256 + 6 * (s.id.size() + (s.rec ? s.rec->size() : 0));
    for (const StrokePoint& p : s.points) {
        bytes += 80 + (p.hasWidth() ? 30 : 0) + (p.hasTilt() ? 30 : 0);
    }
    return bytes;
}

void writeStrokeRun(JsonOut& out, const QList<StrokePtr>& strokes, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (i > 0) {
            out.put(',');
        }
        writeStroke(out, *strokes[i]);
    }
}

// Large stroke lists are written by a few workers, each into its own stretch of the output
// sized from an estimate; the stretches are then moved together in order. A stretch that
// outgrows its estimate goes on in a buffer of its own, copied in at the end.
// Measured: below about 512 KB of estimated text (some 0.8 ms on one thread) starting
// workers costs about what they save; each takes at least 256 KB.
constexpr qsizetype kParallelWriteBytes = qsizetype(512) << 10;
constexpr qsizetype kBytesPerWriter = qsizetype(256) << 10;

// memmove(to, from, size) for to <= from, in copies that do not overlap: one memmove of
// tens of megabytes over a short distance ran at a tenth of the speed of a copy.
void moveDown(char* to, const char* from, qsizetype size) {
    const qsizetype distance = from - to;
    if (distance < 4096) {
        std::memmove(to, from, std::size_t(size));
        return;
    }
    const qsizetype step = std::min<qsizetype>(distance, qsizetype(1) << 20);
    for (qsizetype done = 0; done < size; done += step) {
        std::memcpy(to + done, from + done, std::size_t(std::min(step, size - done)));
    }
}

void writeStrokes(JsonOut& out, const QList<StrokePtr>& strokes) {
    out.put('[');
    const qsizetype count = strokes.size();
    // upTo[i]: the estimate of strokes [0, i), each with its comma.
    std::vector<qsizetype> upTo(std::size_t(count) + 1, 0);
    for (qsizetype i = 0; i < count; ++i) {
        upTo[std::size_t(i) + 1] = upTo[std::size_t(i)] + 1 + strokeEstimate(*strokes[i]);
    }
    const qsizetype total = upTo.back();
    const qsizetype workers = std::min({qsizetype(workerCount()), count, total / kBytesPerWriter});
    if (total < kParallelWriteBytes || workers < 2) {
        writeStrokeRun(out, strokes, 0, count);
        out.put(']');
        return;
    }
    // Runs of about the same estimated size, none empty.
    std::vector<qsizetype> cuts(std::size_t(workers) + 1, count);
    cuts[0] = 0;
    for (qsizetype w = 1; w < workers; ++w) {
        const auto from = upTo.begin() + cuts[std::size_t(w) - 1] + 1;
        const qsizetype at = std::lower_bound(from, upTo.end(), total * w / workers) - upTo.begin();
        cuts[std::size_t(w)] = std::min(at, count - (workers - w));
    }
    const auto first = [&](qsizetype w) { return cuts[std::size_t(w)]; };
    std::vector<qsizetype> offsets(std::size_t(workers) + 1, 0);
    for (qsizetype w = 0; w <= workers; ++w) {
        offsets[std::size_t(w)] = upTo[std::size_t(first(w))];
    }
    out.reserve(offsets.back());
    char* const base = out.cursor();
    std::vector<JsonOut> stretches;
    stretches.reserve(std::size_t(workers));
    for (qsizetype w = 0; w < workers; ++w) {
        stretches.emplace_back(base + offsets[std::size_t(w)], base + offsets[std::size_t(w) + 1]);
    }
    std::atomic<bool> failed = false;
    onWorkers(std::size_t(workers), [&](std::size_t w) {
        try {
            writeStrokeRun(stretches[w], strokes, first(qsizetype(w)), first(qsizetype(w) + 1));
        } catch (...) {
            failed = true;
        }
    });
    bool outgrew = false;
    for (const JsonOut& stretch : stretches) {
        outgrew = outgrew || stretch.outgrew();
    }
    if (failed) {
        // Memory ran short on a worker: the plain way, over the stretches.
        writeStrokeRun(out, strokes, 0, strokes.size());
    } else if (outgrew) {
        // Moving in place could overwrite a stretch before it moves.
        QByteArray joined;
        for (const JsonOut& stretch : stretches) {
            joined.append(stretch.data(), stretch.size());
        }
        out.raw(joined.constData(), joined.size());
    } else {
        char* at = base;
        for (const JsonOut& stretch : stretches) {
            moveDown(at, stretch.data(), stretch.size());
            at += stretch.size();
        }
        out.advance(at - base);
    }
    out.put(']');
}

void writeElements(JsonOut& out, const QList<ElementPtr>& elements) {
    out.put('[');
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0) {
            out.put(',');
        }
        writeElement(out, *elements[i]);
    }
    out.put(']');
}

void writeBoxAndLock(JsonOut& out, const BoardElement& e) {
    next(out, "x");
    out.number(e.x);
    next(out, "y");
    out.number(e.y);
    next(out, "width");
    out.number(e.width);
    next(out, "height");
    out.number(e.height);
    next(out, "locked");
    out.boolean(e.locked);
}

// "type", "id", then the box and lock: the opening of every kind but the image.
template <std::size_t N>
void writeHeader(JsonOut& out, const char (&type)[N], const BoardElement& e) {
    first(out, "type");
    out.put('"');
    out.raw(type, qsizetype(N - 1));
    out.put('"');
    next(out, "id");
    out.string(e.id);
    writeBoxAndLock(out, e);
}

void writeRotation(JsonOut& out, const BoardElement& e) {
    if (e.rotation != 0) {
        next(out, "rotation");
        out.number(e.rotation);
    }
}

void writeImage(JsonOut& out, const ImageElement& e) {
    first(out, "type");
    out.literal("\"image\"");
    next(out, "id");
    out.string(e.id);
    next(out, "assetName");
    out.string(e.assetName);
    next(out, "label");
    out.string(e.label);
    next(out, "pixelWidth");
    out.integer(e.pixelWidth);
    next(out, "pixelHeight");
    out.integer(e.pixelHeight);
    writeBoxAndLock(out, e);
    if (e.pdfAsset) {
        next(out, "pdfAsset");
        out.string(*e.pdfAsset);
    }
    if (e.pdfPage) {
        next(out, "pdfPage");
        out.integer(*e.pdfPage);
    }
    if (e.latex) {
        next(out, "latex");
        out.string(*e.latex);
    }
    writeRotation(out, e);
}

template <std::size_t N>
void writeText(JsonOut& out, const TextElement& e, const char (&type)[N]) {
    writeHeader(out, type, e);
    next(out, "text");
    out.string(e.text);
    next(out, "fontFamily");
    out.string(e.fontFamily);
    next(out, "fontSize");
    out.number(e.fontSize);
    next(out, "color");
    out.integer(e.color);
    writeRotation(out, e);
}

void writeShape(JsonOut& out, const ShapeElement& e) {
    writeHeader(out, "shape", e);
    next(out, "kind");
    out.string(nameOf(e.shape));
    if (e.fill) {
        next(out, "fill");
        out.integer(*e.fill);
    }
    next(out, "stroke");
    out.integer(e.stroke);
    next(out, "strokeWidth");
    out.number(e.strokeWidth);
    if (!e.text.isEmpty()) {
        next(out, "text");
        out.string(e.text);
    }
    writeRotation(out, e);
}

void writeConnectorEnd(JsonOut& out, const ConnectorEnd& end) {
    out.put('{');
    first(out, "x");
    out.number(end.x);
    next(out, "y");
    out.number(end.y);
    if (end.target) {
        next(out, "target");
        out.string(*end.target);
        next(out, "anchor");
        out.string(nameOf(end.anchor));
    }
    out.put('}');
}

void writeConnector(JsonOut& out, const ConnectorElement& e) {
    writeHeader(out, "connector", e);
    next(out, "start");
    writeConnectorEnd(out, e.start);
    next(out, "end");
    writeConnectorEnd(out, e.end);
    next(out, "style");
    out.string(nameOf(e.style));
    next(out, "arrow");
    out.boolean(e.arrow);
    next(out, "color");
    out.integer(e.color);
    next(out, "strokeWidth");
    out.number(e.strokeWidth);
}

void writeNumbers(JsonOut& out, const QList<double>& values) {
    out.put('[');
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0) {
            out.put(',');
        }
        out.number(values[i]);
    }
    out.put(']');
}

void writeTable(JsonOut& out, const TableElement& e) {
    writeHeader(out, "table", e);
    next(out, "colWidths");
    writeNumbers(out, e.colWidths);
    next(out, "rowHeights");
    writeNumbers(out, e.rowHeights);
    next(out, "cells");
    out.put('[');
    for (qsizetype r = 0; r < e.cells.size(); ++r) {
        if (r > 0) {
            out.put(',');
        }
        out.put('[');
        const QStringList& row = e.cells[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0) {
                out.put(',');
            }
            out.string(row[c]);
        }
        out.put(']');
    }
    out.put(']');
    next(out, "header");
    out.boolean(e.header);
    next(out, "borderColor");
    out.integer(e.borderColor);
    next(out, "borderWidth");
    out.number(e.borderWidth);
    if (e.fill) {
        next(out, "fill");
        out.integer(*e.fill);
    }
    next(out, "fontSize");
    out.number(e.fontSize);
    next(out, "textColor");
    out.integer(e.textColor);
    writeRotation(out, e);
}

void writeElement(JsonOut& out, const BoardElement& element) {
    out.put('{');
    switch (element.kind()) {
        case ElementKind::image:
            writeImage(out, static_cast<const ImageElement&>(element));
            break;
        case ElementKind::text:
            writeText(out, static_cast<const TextElement&>(element), "text");
            break;
        case ElementKind::sticky: {
            const auto& note = static_cast<const StickyNote&>(element);
            writeText(out, note, "sticky");
            next(out, "noteColor");
            out.integer(note.noteColor);
            break;
        }
        case ElementKind::shape:
            writeShape(out, static_cast<const ShapeElement&>(element));
            break;
        case ElementKind::connector:
            writeConnector(out, static_cast<const ConnectorElement&>(element));
            break;
        case ElementKind::table:
            writeTable(out, static_cast<const TableElement&>(element));
            break;
    }
    out.put('}');
}

void writePage(JsonOut& out, const BoardPage& page) {
    out.put('{');
    first(out, "strokes");
    writeStrokes(out, page.strokes);
    next(out, "elements");
    writeElements(out, page.elements);
    out.put('}');
}

void writeBoard(JsonOut& out, const BoardDocument& d) {
    out.put('{');
    first(out, "version");
    out.integer(boardFormatVersion);
    next(out, "background");
    out.string(d.background);
    if (d.paper != 0xFFFFFFFF) {
        next(out, "paper");
        out.integer(d.paper);
    }
    next(out, "id");
    out.string(d.id);
    next(out, "title");
    out.string(d.title);
    if (!d.notebook.isEmpty()) {
        next(out, "notebook");
        out.string(d.notebook);
    }
    if (!d.section.isEmpty()) {
        next(out, "section");
        out.string(d.section);
    }
    next(out, "modifiedAt");
    out.string(formatIsoUtc(d.modifiedAt));
    next(out, "strokes");
    writeStrokes(out, d.strokes);
    next(out, "elements");
    writeElements(out, d.elements);
    if (!d.pages.isEmpty()) {
        next(out, "pages");
        out.put('[');
        for (qsizetype i = 0; i < d.pages.size(); ++i) {
            if (i > 0) {
                out.put(',');
            }
            writePage(out, d.pages[i]);
        }
        out.put(']');
    }
    if (d.page > 0) {
        next(out, "page");
        out.integer(d.page);
    }
    out.put('}');
}

// A guess of the text's size from its contents, a little above what boards usually need,
// so a large board is written without growing the buffer.
qsizetype estimatedSize(const QList<StrokePtr>& strokes, const QList<ElementPtr>& elements) {
    qsizetype bytes = 0;
    for (const StrokePtr& s : strokes) {
        bytes += 1 + strokeEstimate(*s);  // as writeStrokes reserves, with the comma
    }
    return bytes + elements.size() * 1024;
}

}  // namespace

QByteArray boardToJson(const BoardDocument& document) {
    return boardToJsonWithRoom(document, 0, 0);
}

QByteArray boardToJsonWithRoom(const BoardDocument& document, qsizetype before, qsizetype after) {
    // The texts before the strokes at their longest, so the strokes' room fits from where
    // they start: growing a buffer of tens of megabytes copies all of it.
    qsizetype capacity =
        4096 +
        6 * (document.background.size() + document.id.size() + document.title.size() +
             document.notebook.size() + document.section.size()) +
        estimatedSize(document.strokes, document.elements);
    for (const BoardPage& page : document.pages) {
        capacity += 64 + estimatedSize(page.strokes, page.elements);
    }
    JsonOut out(capacity, before, after);
    writeBoard(out, document);
    return out.take();
}

QByteArray elementToJson(const BoardElement& element) {
    JsonOut out(1024);
    writeElement(out, element);
    return out.take();
}

std::size_t elementPrint(const BoardElement& element) {
    return qHash(elementToJson(element));
}

QString boardFileName(const QString& boardId) {
    return boardId + boardFileSuffix.toString();
}

QString cloudAssetFileName(const QString& assetName) {
    return QStringLiteral("asset_") + assetName + QStringLiteral(".b64");
}

bool isPdfName(const QString& assetName) {
    return assetName.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
}

}  // namespace velnor
