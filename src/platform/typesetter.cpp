#include "platform/typesetter.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTransform>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace velnor {

void paintFormula(QPainter& painter, const TypesetFormula& formula, QPointF topLeft) {
    QSvgRenderer renderer(formula.svg);
    if (!renderer.isValid()) {
        return;
    }
    renderer.render(&painter, QRectF(topLeft, formula.size));
}

namespace {

// What MathJax draws with, all of it drawn by Qt SVG. Anything else (<image>, which would
// also read a file, <a>, <use>) fails the formula instead of leaving a hole in it.
bool drawnByQt(QStringView name) {
    static constexpr std::array<QStringView, 6> kDrawn = {u"g",    u"path",    u"rect",
                                                          u"line", u"polygon", u"text"};
    return std::find(kDrawn.begin(), kDrawn.end(), name) != kDrawn.end();
}

bool isSeparator(QChar c) {
    return c.isSpace() || c == u',';
}

// Numbers as SVG writes them in attributes and path data: "-1.5e3", ".5", "10-5" as 10, -5.
class NumberReader {
public:
    explicit NumberReader(QStringView text) : text_(text) {}

    void skipSeparators() {
        while (at_ < text_.size() && isSeparator(text_[at_])) {
            ++at_;
        }
    }
    bool atEnd() {
        skipSeparators();
        return at_ >= text_.size();
    }
    QChar peek() const { return at_ < text_.size() ? text_[at_] : QChar(); }
    void skip() { ++at_; }

    std::optional<double> number() {
        skipSeparators();
        const qsizetype start = at_;
        if (at_ < text_.size() && (text_[at_] == u'-' || text_[at_] == u'+')) {
            ++at_;
        }
        const qsizetype digitsStart = at_;
        skipDigits();
        if (at_ < text_.size() && text_[at_] == u'.') {
            ++at_;
            skipDigits();
        }
        if (at_ == digitsStart || (at_ == digitsStart + 1 && text_[digitsStart] == u'.')) {
            at_ = start;
            return std::nullopt;
        }
        if (at_ + 1 < text_.size() && (text_[at_] == u'e' || text_[at_] == u'E')) {
            qsizetype exponent = at_ + 1;
            if (text_[exponent] == u'-' || text_[exponent] == u'+') {
                ++exponent;
            }
            if (exponent < text_.size() && text_[exponent].isDigit()) {
                at_ = exponent;
                skipDigits();
            }
        }
        bool ok = false;
        const double value = text_.mid(start, at_ - start).toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            at_ = start;
            return std::nullopt;
        }
        return value;
    }
    std::optional<QPointF> point() {
        const std::optional<double> x = number();
        const std::optional<double> y = x ? number() : std::nullopt;
        if (!y) {
            return std::nullopt;
        }
        return QPointF(*x, *y);
    }

private:
    void skipDigits() {
        while (at_ < text_.size() && text_[at_].isDigit()) {
            ++at_;
        }
    }

    QStringView text_;
    qsizetype at_ = 0;
};

// A list of numbers and nothing else, e.g. a viewBox.
std::optional<std::vector<double>> numberList(QStringView text) {
    NumberReader reader(text);
    std::vector<double> values;
    while (!reader.atEnd()) {
        const std::optional<double> value = reader.number();
        if (!value) {
            return std::nullopt;
        }
        values.push_back(*value);
    }
    return values;
}

std::optional<double> plainNumber(QStringView text) {
    const std::optional<std::vector<double>> values = numberList(text);
    if (!values || values->size() != 1) {
        return std::nullopt;
    }
    return values->front();
}

// SVG path data as a path: every command but the arc, which no glyph uses.
std::optional<QPainterPath> parsePathData(QStringView data) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    NumberReader reader(data);
    QChar command;
    QChar lastCurve;  // 'C' or 'Q' when the previous segment was one, for S and T
    QPointF current;
    QPointF start;
    QPointF control;
    while (!reader.atEnd()) {
        if (reader.peek().isLetter()) {
            command = reader.peek();
            reader.skip();
        } else if (command.isNull()) {
            return std::nullopt;
        }
        const QPointF origin = command.isLower() ? current : QPointF();
        const auto at = [&]() -> std::optional<QPointF> {
            const std::optional<QPointF> p = reader.point();
            return p ? std::optional<QPointF>(origin + *p) : std::nullopt;
        };
        QChar curve;
        switch (command.toUpper().unicode()) {
            case u'Z':
                path.closeSubpath();
                current = start;
                command = QChar();  // numbers may not follow without a command
                break;
            case u'M': {
                const std::optional<QPointF> p = at();
                if (!p) {
                    return std::nullopt;
                }
                path.moveTo(*p);
                current = start = *p;
                command = command.isLower() ? u'l' : u'L';  // pairs after it draw lines
                break;
            }
            case u'L': {
                const std::optional<QPointF> p = at();
                if (!p) {
                    return std::nullopt;
                }
                path.lineTo(*p);
                current = *p;
                break;
            }
            case u'H':
            case u'V': {
                const std::optional<double> v = reader.number();
                if (!v) {
                    return std::nullopt;
                }
                if (command.toUpper() == u'H') {
                    current.setX(*v + origin.x());
                } else {
                    current.setY(*v + origin.y());
                }
                path.lineTo(current);
                break;
            }
            case u'C':
            case u'S': {
                std::optional<QPointF> first;
                if (command.toUpper() == u'C') {
                    first = at();
                } else {
                    first = lastCurve == u'C' ? 2 * current - control : current;
                }
                const std::optional<QPointF> second = first ? at() : std::nullopt;
                const std::optional<QPointF> end = second ? at() : std::nullopt;
                if (!end) {
                    return std::nullopt;
                }
                path.cubicTo(*first, *second, *end);
                control = *second;
                current = *end;
                curve = u'C';
                break;
            }
            case u'Q':
            case u'T': {
                std::optional<QPointF> handle;
                if (command.toUpper() == u'Q') {
                    handle = at();
                } else {
                    handle = lastCurve == u'Q' ? 2 * current - control : current;
                }
                const std::optional<QPointF> end = handle ? at() : std::nullopt;
                if (!end) {
                    return std::nullopt;
                }
                path.quadTo(*handle, *end);
                control = *handle;
                current = *end;
                curve = u'Q';
                break;
            }
            default:
                return std::nullopt;
        }
        lastCurve = curve;
    }
    return path;
}

QString svgNumber(double value) {
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(u'0')) {
        text.chop(1);
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text == u"-0" ? u"0"_qs : text;
}

QString pathData(const QPainterPath& path) {
    QString data;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
            case QPainterPath::MoveToElement:
                data += u'M';
                break;
            case QPainterPath::LineToElement:
                data += u'L';
                break;
            case QPainterPath::CurveToElement:
                data += u'C';
                break;
            case QPainterPath::CurveToDataElement:
                data += u' ';
                break;
        }
        data += svgNumber(element.x) + u' ' + svgNumber(element.y);
    }
    return data;
}

// A transform attribute of translate, scale and matrix functions, as MathJax writes them.
std::optional<QTransform> transformList(QStringView text) {
    QTransform whole;
    qsizetype at = 0;
    while (true) {
        while (at < text.size() && isSeparator(text[at])) {
            ++at;
        }
        if (at >= text.size()) {
            return whole;
        }
        const qsizetype open = text.indexOf(u'(', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u')', open);
        if (close < 0) {
            return std::nullopt;
        }
        const QStringView name = text.mid(at, open - at).trimmed();
        const std::optional<std::vector<double>> args =
            numberList(text.mid(open + 1, close - open - 1));
        if (!args) {
            return std::nullopt;
        }
        const std::vector<double>& a = *args;
        QTransform next;
        if (name == u"translate" && (a.size() == 1 || a.size() == 2)) {
            next.translate(a[0], a.size() == 2 ? a[1] : 0);
        } else if (name == u"scale" && (a.size() == 1 || a.size() == 2)) {
            next.scale(a[0], a.size() == 2 ? a[1] : a[0]);
        } else if (name == u"matrix" && a.size() == 6) {
            next = QTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
        } else {
            return std::nullopt;
        }
        // The first function listed is the outermost: it applies last.
        whole = next * whole;
        at = close + 1;
    }
}

// Copies MathJax's SVG element by element into one Qt draws whole, filling in the colour.
class SvgForQt {
public:
    SvgForQt(const QString& svg, QColor colour)
        : reader_(svg), writer_(&out_), colour_(colour.name(QColor::HexRgb)) {
        // MathJax's xmlns stays a plain attribute, copied as it is.
        reader_.setNamespaceProcessing(false);
    }

    // The SVG Qt can draw and the root's viewBox, or why there is none.
    std::optional<QRectF> rewrite(double opacity) {
        if (!nextElement() || reader_.name() != u"svg") {
            return fail(u"the SVG has no root <svg>"_qs);
        }
        const std::optional<std::vector<double>> box =
            numberList(reader_.attributes().value(QLatin1StringView("viewBox")));
        if (!box || box->size() != 4 || !((*box)[2] > 0) || !((*box)[3] > 0)) {
            return fail(u"the SVG has no usable viewBox"_qs);
        }
        writer_.writeStartElement(u"svg"_qs);
        copyAttributes({});
        if (opacity < 1) {
            writer_.writeAttribute(u"opacity"_qs, QString::number(opacity));
        }
        int open = 1;
        while (open > 0 && failure_.isEmpty()) {
            switch (reader_.readNext()) {
                case QXmlStreamReader::StartElement:
                    if (reader_.name() == u"svg") {
                        flattenViewport();
                    } else if (drawnByQt(reader_.name())) {
                        writer_.writeStartElement(reader_.qualifiedName().toString());
                        copyAttributes({});
                        ++open;
                    } else {
                        fail(u"Qt does not draw <%1>"_qs.arg(reader_.qualifiedName()));
                    }
                    break;
                case QXmlStreamReader::EndElement:
                    writer_.writeEndElement();
                    --open;
                    break;
                case QXmlStreamReader::Characters:
                    writer_.writeCharacters(reader_.text().toString());
                    break;
                case QXmlStreamReader::Comment:
                case QXmlStreamReader::ProcessingInstruction:
                    break;
                case QXmlStreamReader::Invalid:
                    return fail(u"the SVG does not parse: "_qs + reader_.errorString());
                default:
                    fail(u"the SVG holds what Qt does not draw"_qs);
                    break;
            }
        }
        if (!failure_.isEmpty()) {
            return std::nullopt;
        }
        return QRectF((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    }

    QByteArray svg() const { return out_.toUtf8(); }
    const QString& failure() const { return failure_; }

private:
    std::nullopt_t fail(QString why) {
        if (failure_.isEmpty()) {
            failure_ = std::move(why);
        }
        return std::nullopt;
    }

    // Up to the first element, past the prologue.
    bool nextElement() {
        while (!reader_.atEnd()) {
            const QXmlStreamReader::TokenType token = reader_.readNext();
            if (token == QXmlStreamReader::StartElement) {
                return true;
            }
            if (token == QXmlStreamReader::DTD || token == QXmlStreamReader::Invalid) {
                return false;
            }
        }
        return false;
    }

    void copyAttributes(std::initializer_list<QStringView> except) {
        for (const QXmlStreamAttribute& attribute : reader_.attributes()) {
            const QStringView name = attribute.qualifiedName();
            if (std::find(except.begin(), except.end(), name) != except.end()) {
                continue;
            }
            QString value = attribute.value().toString();
            value.replace(u"currentColor"_qs, colour_);
            writer_.writeAttribute(name.toString(), value);
        }
    }

    // A nested <svg> as a group that maps its viewBox onto its viewport, its paths cut to the
    // viewBox. MathJax stretches the repeated middle of a delimiter or accent to 1.5 times the
    // gap and lets the viewport clip it; Qt SVG has neither nested viewports nor clipping, and
    // unclipped the glyph would poke out past the ends it joins.
    void flattenViewport() {
        const QXmlStreamAttributes attributes = reader_.attributes();
        const auto length = [&](QLatin1StringView name, std::optional<double> fallback) {
            return attributes.hasAttribute(name) ? plainNumber(attributes.value(name)) : fallback;
        };
        const std::optional<double> x = length(QLatin1StringView("x"), 0.0);
        const std::optional<double> y = length(QLatin1StringView("y"), 0.0);
        const std::optional<double> width = length(QLatin1StringView("width"), std::nullopt);
        const std::optional<double> height = length(QLatin1StringView("height"), std::nullopt);
        const std::optional<std::vector<double>> box =
            numberList(attributes.value(QLatin1StringView("viewBox")));
        const QStringView aspect =
            attributes.value(QLatin1StringView("preserveAspectRatio")).trimmed();
        const bool stretch = aspect == u"none";
        if (!x || !y || !width || !height || !(*width > 0) || !(*height > 0) || !box ||
            box->size() != 4 || !((*box)[2] > 0) || !((*box)[3] > 0) ||
            !(aspect.isEmpty() || stretch || aspect == u"xMidYMid" || aspect == u"xMidYMid meet")) {
            fail(u"a nested <svg> without a plain viewport"_qs);
            return;
        }
        const QRectF view((*box)[0], (*box)[1], (*box)[2], (*box)[3]);
        double sx = *width / view.width();
        double sy = *height / view.height();
        double dx = *x;
        double dy = *y;
        if (!stretch) {
            // The default "xMidYMid meet": one scale, the viewBox centred in the viewport.
            sx = sy = std::min(sx, sy);
            dx += (*width - view.width() * sx) / 2;
            dy += (*height - view.height() * sy) / 2;
        }
        dx -= view.x() * sx;
        dy -= view.y() * sy;
        writer_.writeStartElement(u"g"_qs);
        copyAttributes({u"x", u"y", u"width", u"height", u"viewBox", u"preserveAspectRatio"});
        writer_.writeAttribute(u"transform"_qs,
                               u"matrix(%1 0 0 %2 %3 %4)"_qs.arg(svgNumber(sx), svgNumber(sy),
                                                                 svgNumber(dx), svgNumber(dy)));
        QPainterPath clip;
        clip.addRect(view);
        while (failure_.isEmpty()) {
            switch (reader_.readNext()) {
                case QXmlStreamReader::StartElement:
                    if (reader_.name() != u"path") {
                        fail(u"a nested <svg> holds <%1>"_qs.arg(reader_.qualifiedName()));
                        return;
                    }
                    clipPath(clip);
                    break;
                case QXmlStreamReader::EndElement:
                    writer_.writeEndElement();
                    return;
                case QXmlStreamReader::Characters:
                case QXmlStreamReader::Comment:
                    break;
                case QXmlStreamReader::Invalid:
                    fail(u"the SVG does not parse: "_qs + reader_.errorString());
                    return;
                default:
                    fail(u"a nested <svg> holds what Qt does not draw"_qs);
                    return;
            }
        }
    }

    // The <path> at the reader, its own transform applied and cut to `clip`.
    void clipPath(const QPainterPath& clip) {
        const QXmlStreamAttributes attributes = reader_.attributes();
        const std::optional<QPainterPath> path =
            parsePathData(attributes.value(QLatin1StringView("d")));
        const std::optional<QTransform> transform =
            transformList(attributes.value(QLatin1StringView("transform")));
        if (!path || !transform) {
            fail(u"a path in a nested <svg> that cannot be read"_qs);
            return;
        }
        const QPainterPath inside = transform->map(*path).intersected(clip);
        if (!inside.isEmpty()) {
            writer_.writeStartElement(u"path"_qs);
            copyAttributes({u"d", u"transform"});
            writer_.writeAttribute(u"d"_qs, pathData(inside));
            writer_.writeEndElement();
        }
        reader_.skipCurrentElement();
    }

    QXmlStreamReader reader_;
    QString out_;  // text, encoded once at the end: cheaper than writing through a QBuffer
    QXmlStreamWriter writer_;
    QString colour_;
    QString failure_;
};

}  // namespace

TypesetResult formulaFromSvg(const QString& svg, double fontPx, QColor colour) {
    if (!(fontPx > 0) || !colour.isValid()) {
        return TypesetResult::failed(u"no usable font size or colour"_qs);
    }
    SvgForQt forQt(svg, colour);
    const std::optional<QRectF> box = forQt.rewrite(colour.alphaF());
    if (!box) {
        return TypesetResult::failed(u"MathJax gave an SVG that cannot be drawn: "_qs +
                                     forQt.failure());
    }
    const QSizeF size(box->width() / 1000.0 * fontPx, box->height() / 1000.0 * fontPx);
    TypesetFormula formula{forQt.svg(), size};
    if (!QSvgRenderer(formula.svg).isValid()) {
        return TypesetResult::failed(u"MathJax gave an SVG that Qt cannot read"_qs);
    }
    return TypesetResult::drawn(std::move(formula));
}

}  // namespace velnor
