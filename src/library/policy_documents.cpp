/*
 * Loads the legal texts once from a JSON resource, serves them with an appendix for each platform,
 * and shows one document in a resizable sheet. showPolicySheet() appends the appendix to a copy
 * and runs the sheet in a modal; the sheet builds all its labels in the constructor. Its height
 * follows a share of the surrounding area: dragging the handle reaches the sheet's event filter,
 * which calls setShare(), and sizeHint() turns the new share into pixels.
 */
#include "library/policy_documents.h"

#include "base/check.h"
#include "base/translation.h"
#include "cloud/elided_text_label.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace velnor {

namespace {

struct ShippedPolicies {
    bool draft = false;
    PolicyDocument privacy;
    PolicyDocument terms;
    // By platform: the privacy appendix, then the terms one.
    std::array<std::pair<PolicySection, PolicySection>, 2> appendices;
};

const char16_t* platformKey(PolicyPlatform platform) {
    return platform == PolicyPlatform::windows ? u"windows" : u"linux";
}

// Qt's JSON conversions do not fail: a missing or wrongly typed value becomes an empty string or
// list. A malformed section therefore comes out blank and raises no error.
PolicySection sectionFrom(const QJsonObject& object) {
    PolicySection section;
    section.heading = object.value(u"heading").toString();
    for (const QJsonValue& paragraph : object.value(u"paragraphs").toArray()) {
        section.paragraphs.append(paragraph.toString());
    }
    return section;
}

PolicyDocument documentFrom(const QString& id, const QJsonObject& object) {
    PolicyDocument document;
    // The id comes from the caller and not from the JSON; platformAppendix() compares it to choose
    // the appendix.
    document.id = id;
    document.titleAr = object.value(u"titleAr").toString();
    document.titleEn = object.value(u"titleEn").toString();
    for (const QJsonValue& section : object.value(u"sections").toArray()) {
        document.sections.append(sectionFrom(section.toObject()));
    }
    return document;
}

const ShippedPolicies& shippedPolicies() {
    // The initializer of a function-local static runs once, even with concurrent first calls. The
    // references handed out by the accessors point into this object, so they stay valid while the
    // program runs.
    static const ShippedPolicies policies = [] {
        QFile file(QStringLiteral(":/velnor/legal/policy_documents.json"));
        const bool opened = file.open(QIODevice::ReadOnly);
        VELNOR_CHECK(opened, return ShippedPolicies{});
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonObject documents = root.value(u"documents").toObject();
        const QJsonObject appendices = root.value(u"appendices").toObject();
        ShippedPolicies shipped;
        // A missing or non-boolean flag counts as a draft, so the wording passes as approved only
        // when the file says so outright.
        shipped.draft = root.value(u"draft").toBool(true);
        shipped.privacy =
            documentFrom(QStringLiteral("privacy"), documents.value(u"privacy").toObject());
        shipped.terms = documentFrom(QStringLiteral("terms"), documents.value(u"terms").toObject());
        for (const PolicyPlatform platform :
             {PolicyPlatform::windows, PolicyPlatform::linuxSystem}) {
            const QJsonObject own = appendices.value(platformKey(platform)).toObject();
            // The order within the pair matters: platformAppendix() unpacks it as privacy first,
            // terms second.
            shipped.appendices[std::size_t(platform)] = {
                sectionFrom(own.value(u"privacy").toObject()),
                sectionFrom(own.value(u"terms").toObject())};
        }
        return shipped;
    }();
    return policies;
}

// A paragraph with the taller line height that long Arabic text reads best with.
QLabel* paragraphLabel(const QString& text, QWidget* parent) {
    auto* label = new ElidedTextLabel(1000, parent);
    label->setObjectName(QStringLiteral("paragraph"));
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    label->setLineHeight(1.7);
    label->setFullText(text);
    return label;
}

// Only draws the bar and sets the cursor. The dragging itself is done by the sheet, which filters
// this widget's events.
class GrabHandle : public QWidget {
public:
    explicit GrabHandle(QWidget* parent) : QWidget(parent) {
        setFixedHeight(20);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF9AA3B2));
        // Centred across the width and in the 20 px strip: 8 px above, 4 px of bar, 8 px below. At
        // a width of 400 the bar starts at x = 180.
        const QRectF bar((width() - 40) / 2.0, 8, 40, 4);
        painter.drawRoundedRect(bar, 2, 2);
    }
};

}  // namespace

QLabel* plainTextLabel(const QString& text, int pixels, bool bold, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Set before the text, so QLabel never tries to detect markup in it.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

const PolicyDocument& privacyPolicyDocument() {
    return shippedPolicies().privacy;
}

const PolicyDocument& termsOfUseDocument() {
    return shippedPolicies().terms;
}

bool policyDocumentsAreDraft() {
    return shippedPolicies().draft;
}

// Every build that is not for Windows takes the Linux texts.
PolicyPlatform thisPolicyPlatform() {
#ifdef Q_OS_WIN
    return PolicyPlatform::windows;
#else
    return PolicyPlatform::linuxSystem;
#endif
}

const PolicySection& platformAppendix(const PolicyDocument& document, PolicyPlatform platform) {
    // The result refers to the static policies and not to `document`, so it may outlive the
    // argument.
    const auto& [privacy, terms] = shippedPolicies().appendices[std::size_t(platform)];
    return document.id == u"privacy" ? privacy : terms;
}

const PolicySection& platformAppendix(const PolicyDocument& document) {
    return platformAppendix(document, thisPolicyPlatform());
}

PolicyDocument withPlatformAppendix(const PolicyDocument& document) {
    // The argument is usually the shared static document, which must not change, hence the copy.
    // Passing in a result of this function would append the appendix a second time.
    PolicyDocument copy = document;
    copy.sections.append(platformAppendix(document));
    return copy;
}

PolicySheet::PolicySheet(PolicyDocument document, QWidget* parent)
    : QWidget(parent), document_(std::move(document)) {
    setLayoutDirection(Qt::RightToLeft);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    handle_ = new GrabHandle(this);
    handle_->setObjectName(QStringLiteral("grabHandle"));
    // Mouse events on the handle now pass through eventFilter() before the handle sees them.
    handle_->installEventFilter(this);
    outer->addWidget(handle_);

    auto* scroll = new QScrollArea(this);
    // The content follows the width of the viewport, so the labels wrap to it and no horizontal
    // scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setLayoutDirection(Qt::RightToLeft);
    auto* column = new QVBoxLayout(content);
    // The system's bottom inset is none on the desktop; the 24 px stay.
    column->setContentsMargins(24, 4, 24, 24);
    column->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Read from the member: the parameter `document` has already been moved from.
    QLabel* title = plainTextLabel(document_.titleAr, 18, true, content);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);
    const QString smallPrint =
        QStringLiteral("color: %1;").arg(QColor::fromRgba(chrome::grey).name());
    QLabel* date = plainTextLabel(QString::fromUtf16(policyLastUpdated), 12, false, content);
    date->setObjectName(QStringLiteral("lastUpdated"));
    date->setStyleSheet(smallPrint);
    column->addWidget(date);
    note_ = plainTextLabel(QString::fromUtf16(policyArabicOnlyNote), 12, false, content);
    note_->setObjectName(QStringLiteral("arabicOnlyNote"));
    note_->setStyleSheet(smallPrint);
    // Qt mirrors AlignLeft in a right-to-left widget, so this English note needs its own direction
    // to sit on the left.
    note_->setLayoutDirection(Qt::LeftToRight);
    note_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    column->addWidget(note_);
    for (const PolicySection& section : document_.sections) {
        column->addSpacing(8);
        QLabel* heading = plainTextLabel(section.heading, 14, true, content);
        heading->setObjectName(QStringLiteral("heading"));
        column->addWidget(heading);
        for (const QString& paragraph : section.paragraphs) {
            column->addWidget(paragraphLabel(paragraph, content));
        }
    }
    // Takes up spare height, so a short document stays at the top and its labels are not spread
    // apart.
    column->addStretch(1);
    watchUiLanguage(this, [this] {
        note_->setVisible(!isArabicUi());
        // The whole sheet stays right to left in every UI language.
        setLayoutDirection(Qt::RightToLeft);
    });
}

void PolicySheet::setShare(double share) {
    // Out-of-range values are clamped and not refused: 0.3 becomes 0.5. updateGeometry() then
    // announces that sizeHint() has changed; without it a drag would alter the share but not
    // prompt a new layout.
    share_ = std::clamp(share, smallestShare, largestShare);
    updateGeometry();
}

QSize PolicySheet::sizeHint() const {
    const QWidget* area = ModalOverlay::of(this);
    // Outside an overlay the height is measured against the sheet's own window.
    if (!area) {
        area = window();
    }
    // The overlay's sheet panel adds 16 px above and below its content.
    const int height = std::max(0, int(area->height() * share_) - 32);
    // With an area 1000 px high and a share of 0.5 the height is 500 - 32 = 468. The lower bound
    // of 0 covers areas too small to hold the panel's padding.
    return {QWidget::sizeHint().width(), height};
}

bool PolicySheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) {
        return QWidget::eventFilter(watched, event);
    }
    const QWidget* area = ModalOverlay::of(this);
    // At least 1, because the move branch divides by it.
    const int areaHeight = std::max(1, area ? area->height() : window()->height());
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // A press of any button is consumed, but only the left one starts a drag.
            dragging_ = mouse->button() == Qt::LeftButton;
            // Global coordinates are needed because the handle moves as the sheet changes height,
            // which would shift positions local to it.
            dragStartY_ = int(mouse->globalPosition().y());
            dragStartShare_ = share_;
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                const int moved = int(mouse->globalPosition().y()) - dragStartY_;
                // Moving up makes `moved` negative and the sheet taller: in a 1000 px area, 50 px
                // up from 0.85 gives 0.90. Reckoning from the share at the press, and not from the
                // current one, keeps the handle in step with the pointer after it has gone past a
                // limit and come back.
                setShare(dragStartShare_ - double(moved) / areaHeight);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return true;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> showPolicySheet(QWidget* context, PolicyDocument document) {
    auto* sheet = new PolicySheet(withPlatformAppendix(document));
    co_await showModalSheet(context, sheet, OutsideTap::closes);
}

}  // namespace velnor
