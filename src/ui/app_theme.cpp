#include "ui/app_theme.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace velnor {

namespace {

struct ScopeStack {
    std::vector<const ThemeColors*> schemes;
    QPalette before;  // the application's palette when the first scope began
};

ScopeStack& scopes() {
    static ScopeStack stack;
    return stack;
}

// Fusion, with the program's flat controls wherever a widget keeps the stock look: buttons
// in one colour without gradient or bevel, scroll bars as a thin rounded thumb without arrow
// buttons, tabs marked by a line under the chosen one, check boxes in the accent colour.
// Everything is drawn from the palette, so a screen's own scheme (ThemeScope) carries over.
class AppStyle : public QProxyStyle {
public:
    AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
            case PE_PanelButtonCommand:
            case PE_PanelButtonTool:
            case PE_PanelButtonBevel:
                paintButton(option, painter);
                return;
            case PE_FrameButtonTool:
            case PE_FrameDefaultButton:
                return;
            case PE_FrameTabWidget:
                return;
            case PE_FrameTabBarBase:
                paintTabBarBase(option, painter);
                return;
            case PE_IndicatorCheckBox:
                paintCheckBox(option, painter);
                return;
            default:
                QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_TabBarTabShape) {
            paintTab(option, painter);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                paintScrollBar(*bar, painter, widget);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        if (control == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                return scrollBarPart(*bar, sub);
            }
        }
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        switch (metric) {
            case PM_ScrollBarExtent:
                return kScrollBarExtent;
            case PM_ScrollBarSliderMin:
                return 32;
            case PM_ButtonShiftHorizontal:
            case PM_ButtonShiftVertical:
                return 0;
            case PM_TabBarBaseOverlap:
                return 0;
            default:
                return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_ScrollBar_ContextMenu) {
            return 0;
        }
        // An underlined letter is shaped on its own, which breaks an Arabic word apart
        // ("اح_فظ"); the shortcuts still work, as on Windows where the line stays hidden.
        if (hint == SH_UnderlineShortcut) {
            return 0;
        }
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

private:
    static constexpr int kScrollBarExtent = 10;

    static void paintButton(const QStyleOption* option, QPainter* painter) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        const bool on = option->state & State_On;
        const bool down = option->state & State_Sunken;
        const bool flat = button && (button->features & QStyleOptionButton::Flat);
        const bool raised = !(option->state & State_AutoRaise) || option->state & State_MouseOver;
        if ((flat || !raised) && !on && !down) {
            return;
        }
        const QPalette& palette = option->palette;
        QColor fill =
            on ? blendColor(palette.color(QPalette::Highlight), palette.color(QPalette::Base), 0.18)
               : palette.color(QPalette::Button);
        if (option->state & State_Enabled) {
            if (down) {
                fill = blendColor(palette.color(QPalette::ButtonText), fill, 0.12);
            } else if (option->state & State_MouseOver) {
                fill = blendColor(palette.color(QPalette::ButtonText), fill, 0.08);
            }
        }
        const QRectF area = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min(area.height() / 2, 10.0);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(area, radius, radius);
        painter->restore();
    }

    static void paintTabBarBase(const QStyleOption* option, QPainter* painter) {
        const QRect r = option->rect;
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1),
                          option->palette.color(QPalette::Mid));
    }

    static void paintTab(const QStyleOption* option, QPainter* painter) {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (!tab) {
            return;
        }
        const QPalette& palette = option->palette;
        const QRect r = option->rect;
        if (option->state & State_MouseOver && !(option->state & State_Selected)) {
            painter->fillRect(r, blendColor(palette.color(QPalette::WindowText),
                                            palette.color(QPalette::Window), 0.06));
        }
        painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), palette.color(QPalette::Mid));
        if (option->state & State_Selected) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            const QRectF line(r.left() + 8, r.bottom() - 2, r.width() - 16, 3);
            painter->drawRoundedRect(line, 1.5, 1.5);
            painter->restore();
        }
    }

    static void paintCheckBox(const QStyleOption* option, QPainter* painter) {
        const QPalette& palette = option->palette;
        const QRectF box = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        const bool ticked = option->state & (State_On | State_NoChange);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (ticked) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(QPalette::Highlight));
            painter->drawRoundedRect(box.adjusted(-1, -1, 1, 1), 2, 2);
            QPen tick(palette.color(QPalette::HighlightedText), 2);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter->setPen(tick);
            if (option->state & State_NoChange) {
                painter->drawLine(QPointF(box.left() + 3, box.center().y()),
                                  QPointF(box.right() - 3, box.center().y()));
            } else {
                QPainterPath mark;
                mark.moveTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.52);
                mark.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
                mark.lineTo(box.left() + box.width() * 0.8, box.top() + box.height() * 0.3);
                painter->setBrush(Qt::NoBrush);
                painter->drawPath(mark);
            }
        } else {
            painter->setPen(QPen(palette.color(QPalette::Dark), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(box, 2, 2);
        }
        painter->restore();
    }

    // The parts of a scroll bar: the groove is the whole bar, the thumb in it, no arrow
    // buttons, and the pages on either side of the thumb.
    QRect scrollBarPart(const QStyleOptionSlider& bar, SubControl sub) const {
        const bool horizontal = bar.orientation == Qt::Horizontal;
        const QRect r = bar.rect;
        const int length = horizontal ? r.width() : r.height();
        const int range = bar.maximum - bar.minimum;
        int thumb = length;
        if (range > 0) {
            const qint64 wanted = qint64(length) * bar.pageStep / (qint64(range) + bar.pageStep);
            thumb = std::clamp(int(wanted),
                               std::min(length, proxy()->pixelMetric(PM_ScrollBarSliderMin, &bar)),
                               length);
        }
        const int start = sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                  length - thumb, bar.upsideDown);
        const auto along = [&](int from, int size) {
            return horizontal ? QRect(r.left() + from, r.top(), size, r.height())
                              : QRect(r.left(), r.top() + from, r.width(), size);
        };
        QRect part;
        switch (sub) {
            case SC_ScrollBarGroove:
                part = r;
                break;
            case SC_ScrollBarSlider:
                part = along(start, thumb);
                break;
            case SC_ScrollBarSubPage:
                part = along(0, start);
                break;
            case SC_ScrollBarAddPage:
                part = along(start + thumb, length - start - thumb);
                break;
            default:
                return {};
        }
        return horizontal ? visualRect(bar.direction, r, part) : part;
    }

    void paintScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                        const QWidget* widget) const {
        const QPalette& palette = bar.palette;
        painter->fillRect(bar.rect, palette.color(QPalette::Window));
        if (bar.maximum <= bar.minimum) {
            return;
        }
        const QRect thumb = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
        const bool active =
            bar.state & State_Sunken ||
            (bar.state & State_MouseOver && bar.activeSubControls & SC_ScrollBarSlider);
        const QRectF drawn = QRectF(thumb).adjusted(2, 2, -2, -2);
        const qreal radius = std::min(drawn.width(), drawn.height()) / 2;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette.color(active ? QPalette::Dark : QPalette::Mid));
        painter->drawRoundedRect(drawn, radius, radius);
        painter->restore();
    }
};

}  // namespace

void installAppTheme() {
    // Fusion draws everything from the palette, so the light scheme holds on every platform
    // and whatever the system's colour setting; AppStyle gives its controls the program's look.
    QApplication::setStyle(new AppStyle);
    QApplication::setPalette(paletteFor(appTheme()));

    // The Arabic face comes first so that line metrics fit Arabic script; it has digits
    // but no Latin letters, which the next families supply. Families that are not
    // installed are skipped: Windows without the Noto fonts ends at Segoe UI, which has both
    // scripts.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Segoe UI")});
    QApplication::setFont(font);
}

const ThemeColors& currentTheme() {
    const ScopeStack& stack = scopes();
    return stack.schemes.empty() ? appTheme() : *stack.schemes.back();
}

ThemeScope::ThemeScope(const ThemeColors& colors) : colors_(colors) {
    ScopeStack& stack = scopes();
    if (stack.schemes.empty()) {
        stack.before = QApplication::palette();
    }
    stack.schemes.push_back(&colors_);
    QApplication::setPalette(paletteFor(colors_));
}

ThemeScope::~ThemeScope() {
    ScopeStack& stack = scopes();
    const bool newest = !stack.schemes.empty() && stack.schemes.back() == &colors_;
    stack.schemes.erase(std::remove(stack.schemes.begin(), stack.schemes.end(), &colors_),
                        stack.schemes.end());
    if (stack.schemes.empty()) {
        QApplication::setPalette(stack.before);
    } else if (newest) {
        QApplication::setPalette(paletteFor(*stack.schemes.back()));
    }
}

}  // namespace velnor
