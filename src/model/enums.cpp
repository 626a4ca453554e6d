/*
 * Turns stored names into enum values, and enum values into their constants and labels. Name
 * look-ups cannot fail: an unmatched name yields a fixed fallback. The tables are indexed by the
 * value's number without a range check, so their rows must stay in the declaration order of the
 * enum, and reordering one means reordering the other.
 */
#include "model/enums.h"

namespace velnor {

// An empty name or one in another case, such as "Fountain", also gets the fallback.
StrokeStyle strokeStyleByName(QStringView name) {
    return enumByName<StrokeStyle>(name).value_or(StrokeStyle::fountain);
}

ShapeKind shapeKindByName(QStringView name) {
    return enumByName<ShapeKind>(name).value_or(ShapeKind::rect);
}

ConnectorStyle connectorStyleByName(QStringView name) {
    return enumByName<ConnectorStyle>(name).value_or(ConnectorStyle::straight);
}

ConnectorAnchor connectorAnchorByName(QStringView name) {
    return enumByName<ConnectorAnchor>(name).value_or(ConnectorAnchor::autoAnchor);
}

BoardBackground templateByName(QStringView name) {
    return enumByName<BoardBackground>(name).value_or(BoardBackground::plain);
}

// The array's size comes from the name list: an extra row does not compile, but a forgotten one
// leaves a last entry with a null label and factor 0. Marker is value 6 and takes the seventh row,
// so a base width of 4 is drawn 12 wide. The table is static, which keeps the returned reference
// valid.
const StrokeStyleInfo& strokeStyleInfo(StrokeStyle style) {
    static constexpr std::array<StrokeStyleInfo, enumCount<StrokeStyle>()> table = {{
        {StrokeCategory::pen, u"حبر جاف", 1.0},
        {StrokeCategory::pen, u"قلم حبر", 1.0},
        {StrokeCategory::pen, u"ريشة خط", 1.0},
        {StrokeCategory::pen, u"رصاص", 1.0},
        {StrokeCategory::pen, u"قوس قزح", 1.0},
        {StrokeCategory::pen, u"نيون", 1.0},
        {StrokeCategory::highlighter, u"تمييز دائري", 3.0},
        {StrokeCategory::highlighter, u"تمييز مسطح", 3.0},
        {StrokeCategory::brush, u"فرشاة ناعمة", 2.0},
        {StrokeCategory::brush, u"فرشاة حبر", 2.0},
        {StrokeCategory::brush, u"رذاذ", 3.0},
    }};
    return table[std::size_t(style)];
}

namespace {

std::optional<StrokeCategory> inkCategory(BoardTool tool) {
    switch (tool) {
        case BoardTool::pen:
            return StrokeCategory::pen;
        case BoardTool::highlighter:
            return StrokeCategory::highlighter;
        case BoardTool::brush:
            return StrokeCategory::brush;
        default:
            // Pan, eraser, lasso and text draw no ink.
            return std::nullopt;
    }
}

}  // namespace

StrokeCategory categoryOfTool(BoardTool tool, BoardTool lastInkTool) {
    // With the lasso active and the brush used last, the result is brush; if neither tool draws
    // ink, it is pen.
    return inkCategory(tool).value_or(inkCategory(lastInkTool).value_or(StrokeCategory::pen));
}

const char16_t* shapeKindLabel(ShapeKind kind) {
    static constexpr std::array<const char16_t*, enumCount<ShapeKind>()> labels = {
        u"مستطيل", u"مستطيل مدوّر", u"بيضاوي", u"مثلث",  u"معيّن",
        u"سهم",    u"خط",          u"نجمة",   u"فقاعة", u"سداسي",
    };
    // The labels are string literals, so the pointer stays valid and the caller must not free it.
    return labels[std::size_t(kind)];
}

const char16_t* backgroundLabel(BoardBackground background) {
    static constexpr std::array<const char16_t*, enumCount<BoardBackground>()> labels = {
        u"أبيض",        u"مسطّر",      u"منقّط",       u"مربعات", u"متساوي القياس",
        u"دفتر كورنيل", u"مخطط شهري", u"قائمة مهام", u"موسيقى", u"ورق بياني ملليمتري",
    };
    return labels[std::size_t(background)];
}

}  // namespace velnor
