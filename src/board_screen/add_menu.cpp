#include "board_screen/add_menu.h"

#include "base/translation.h"
#include "board_screen/painted_icon.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace velnor {

namespace {

constexpr int kRowHeight = 42;
constexpr int kMenuMinWidth = 210;
constexpr int kGlyphSize = 20;
constexpr QRgb kRing = 0xFFF2A900;

QPen linePen(const QColor& colour) {
    QPen pen(colour, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QWidget* entryRow(const AddMenuEntry& entry) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(12);
    const QColor navy = QColor::fromRgba(chrome::navy);
    layout->addWidget(new PaintedIcon<AddMenuGlyphPainter>(AddMenuGlyphPainter{entry.glyph, navy},
                                                           QSize(kGlyphSize, kGlyphSize)));
    auto* label = new QLabel(translate(entry.label));
    label->setFont(chrome::fontOfPixels(label->font(), 13.5));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(navy.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

void AddMenuGlyphPainter::paint(QPainter& painter, QSizeF size) const {
    painter.save();
    painter.scale(size.width() / 24, size.height() / 24);
    painter.setPen(linePen(colour));
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
        case AddMenuGlyph::picture:
            painter.drawRoundedRect(QRectF(3, 5, 14, 12), 2, 2);
            painter.drawPolyline(QPolygonF({{4, 15}, {8, 11}, {11, 14}, {13, 12}, {16, 15}}));
            painter.drawLine(QPointF(19, 14), QPointF(19, 22));
            painter.drawLine(QPointF(15, 18), QPointF(23, 18));
            break;
        case AddMenuGlyph::function: {
            QPainterPath f;
            f.moveTo(15, 4);
            f.cubicTo(11, 3, 11, 6, 10.5, 10);
            f.lineTo(9.5, 17);
            f.cubicTo(9, 21, 7, 21, 5, 20);
            painter.drawPath(f);
            painter.drawLine(QPointF(7, 10), QPointF(14, 10));
            painter.drawLine(QPointF(15, 14), QPointF(20, 20));
            painter.drawLine(QPointF(20, 14), QPointF(15, 20));
            break;
        }
        case AddMenuGlyph::stickyNote: {
            QPainterPath note;
            note.moveTo(4, 4);
            note.lineTo(20, 4);
            note.lineTo(20, 15);
            note.lineTo(15, 20);
            note.lineTo(4, 20);
            note.closeSubpath();
            painter.drawPath(note);
            painter.drawPolyline(QPolygonF({{20, 15}, {15, 15}, {15, 20}}));
            break;
        }
        case AddMenuGlyph::table:
            painter.drawRoundedRect(QRectF(3, 5, 18, 14), 1.5, 1.5);
            painter.drawLine(QPointF(3, 10), QPointF(21, 10));
            painter.drawLine(QPointF(3, 14.5), QPointF(21, 14.5));
            painter.drawLine(QPointF(9, 5), QPointF(9, 19));
            painter.drawLine(QPointF(15, 5), QPointF(15, 19));
            break;
        case AddMenuGlyph::shapes:
            painter.drawRect(QRectF(3, 12, 8, 8));
            painter.drawEllipse(QRectF(13, 12, 8, 8));
            painter.drawPolygon(QPolygonF({{12, 3}, {16.5, 10}, {7.5, 10}}));
            break;
        case AddMenuGlyph::connector:
            painter.drawLine(QPointF(6, 18), QPointF(12, 7));
            painter.drawLine(QPointF(12, 7), QPointF(18, 18));
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(6, 18), 2.4, 2.4);
            painter.drawEllipse(QPointF(12, 7), 2.4, 2.4);
            painter.drawEllipse(QPointF(18, 18), 2.4, 2.4);
            break;
        case AddMenuGlyph::microphone:
            painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
            painter.drawArc(QRectF(6, 6, 12, 11), 200 * 16, 140 * 16);
            painter.drawLine(QPointF(12, 17), QPointF(12, 21));
            painter.drawLine(QPointF(9, 21), QPointF(15, 21));
            break;
    }
    painter.restore();
}

QList<AddMenuEntry> addMenuEntries(const ToolBarActions& actions) {
    const QList<AddMenuEntry> all{
        {QStringLiteral("image"), AddMenuGlyph::picture, u"صورة أو ملف PDF", actions.importFile},
        {QStringLiteral("equation"), AddMenuGlyph::function, u"معادلة", actions.equation},
        {QStringLiteral("sticky"), AddMenuGlyph::stickyNote, u"ملاحظة لاصقة", actions.stickyNote},
        {QStringLiteral("table"), AddMenuGlyph::table, u"جدول", actions.table},
        {QStringLiteral("shapes"), AddMenuGlyph::shapes, u"أشكال", actions.shape},
        {QStringLiteral("connector"), AddMenuGlyph::connector, u"موصّل", actions.connector},
        {QStringLiteral("audio"), AddMenuGlyph::microphone, u"ملاحظة صوتية", actions.audio},
    };
    QList<AddMenuEntry> offered;
    for (const AddMenuEntry& entry : all) {
        if (entry.action) {
            offered.append(entry);
        }
    }
    return offered;
}

ToolBarMenu* addToBoardMenu(QWidget* anchor, QWidget* area, const ToolBarActions& actions) {
    auto* menu = new ToolBarMenu(area, kRowHeight, kMenuMinWidth);
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->addHeading(translate(u"أضف إلى السبورة"));
    const QList<AddMenuEntry> entries = addMenuEntries(actions);
    for (const AddMenuEntry& entry : entries) {
        menu->addRow(entry.id, entryRow(entry));
    }
    // The actions are copied into the connection: the tool bar may go while the menu is open.
    QObject::connect(menu, &ToolBarMenu::chosen, menu, [entries](const QString& id) {
        for (const AddMenuEntry& entry : entries) {
            if (entry.id == id) {
                entry.action();
                return;
            }
        }
    });
    menu->popupOver(anchor, area);
    return menu;
}

AddButton::AddButton(ToolBarActions actions, QWidget* area, QWidget* parent)
    : QAbstractButton(parent), actions_(std::move(actions)), area_(area) {
    setObjectName(QStringLiteral("addButton"));
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    connect(this, &QAbstractButton::clicked, this, &AddButton::openMenu);
    watchUiLanguage(this, [this] { setToolTip(translate(u"أضف إلى السبورة")); });
}

AddButton::~AddButton() {
    if (menu_) {
        menu_->close();
    }
}

QSize AddButton::sizeHint() const {
    return QSize(diameter + 2 * shadowRoom, diameter + 2 * shadowRoom);
}

void AddButton::openMenu() {
    if (!area_) {
        return;
    }
    if (menu_) {
        menu_->close();
    }
    menu_ = addToBoardMenu(this, area_, actions_);
}

bool AddButton::hitButton(const QPoint& pos) const {
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= (diameter / 2.0) * (diameter / 2.0);
}

void AddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(shadowRoom, shadowRoom, diameter, diameter);
    // A soft shadow a little below: a few widening rings of faint navy.
    painter.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(20, 33, 61, 14));
        painter.drawEllipse(circle.translated(0, 2).adjusted(-i, -i, i, i));
    }
    painter.setBrush(isDown() ? QColor(0xF1, 0xF4, 0xF9) : QColor(Qt::white));
    painter.setPen(QPen(QColor::fromRgba(kRing), 2));
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    // The plus, 28 units across.
    QPen plus(QColor::fromRgba(chrome::navy), 2.6);
    plus.setCapStyle(Qt::RoundCap);
    painter.setPen(plus);
    const QPointF c = circle.center();
    painter.drawLine(c - QPointF(11, 0), c + QPointF(11, 0));
    painter.drawLine(c - QPointF(0, 11), c + QPointF(0, 11));
}

}  // namespace velnor
