#include "board_screen/audio_panel.h"

#include "base/detach.h"
#include "base/translation.h"
#include "render/icon_font.h"
#include "ui/app_theme.h"
#include "ui/centred_button.h"
#include "ui/chrome.h"
#include "ui/confirm_dialog.h"
#include "ui/continuous_slider.h"
#include "ui/language_scope.h"
#include "ui/line_spaced_label.h"
#include "ui/remove_later.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <QDateTime>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

namespace {

constexpr char16_t kMicGlyph = 0xE029;
constexpr char16_t kStopGlyph = 0xE047;
constexpr char16_t kPlayGlyph = 0xE037;
constexpr char16_t kPauseGlyph = 0xE034;
constexpr char16_t kDeleteGlyph = 0xE872;

constexpr int kPadding = 12;
constexpr QRgb kDeleteRed = 0xFFC62828;

QString twoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QChar(u'0'));
}

QToolButton* glyphButton(QWidget* parent, char16_t glyph) {
    QToolButton* button = chrome::iconButton(parent, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(iconFont(22));
    button->setText(QString(QChar(glyph)));
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: #14213D; border: none; border-radius: 18px; }"
                       "QToolButton:hover { background: #F2F4F7; }"
                       "QToolButton:pressed { background: #E3E6EC; }"
                       "QToolButton:disabled { color: #BDBDBD; }"));
    return button;
}

// A full-width button with a glyph before its label, the two together in the middle.
QToolButton* labelledButton(QWidget* parent, char16_t glyph, QColor colour) {
    auto* button = new CentredToolButton(parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(glyphIcon(glyph, colour, 20));
    button->setIconSize(QSize(20, 20));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid #D2D9E6;"
                                         " border-radius: 20px; padding: 0 12px; }"
                                         "QToolButton:hover { background: #F2F4F7; }"
                                         "QToolButton:pressed { background: #E3E6EC; }")
                              .arg(colour.name()) +
                          disabledButtonRule(u"QToolButton", ButtonLook::outlined));
    return button;
}

class RedDot : public QWidget {
public:
    explicit RedDot(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(AudioPanel::recordingRed));
        p.drawEllipse(rect());
    }
};

// Asks for the height of its content, so the card is as tall as its list until the card's
// own limit; below that the list scrolls.
class RecordingsList : public QScrollArea {
public:
    explicit RecordingsList(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setFocusPolicy(Qt::NoFocus);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
    }
    QSize sizeHint() const override {
        const int content = widget() ? widget()->sizeHint().height() : 0;
        return {QScrollArea::sizeHint().width(), content};
    }
    QSize minimumSizeHint() const override { return {0, 0}; }
};

}  // namespace

QString formatMinutesSeconds(std::int64_t ms) {
    const std::int64_t t = std::max<std::int64_t>(ms, 0);
    return twoDigits(t / 60000) + u':' + twoDigits((t / 1000) % 60);
}

QString formatRecordingTitle(std::int64_t createdAtMs) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(createdAtMs).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' +
           twoDigits(date.day()) + u' ' + twoDigits(time.hour()) + u':' + twoDigits(time.minute());
}

QSize AudioPanel::maxSizeFor(QSize screen) {
    const int width = screen.width() >= 340 ? 320 : std::max(0, screen.width() - 16);
    return {width, int(std::floor(screen.height() * 0.6))};
}

AudioPanel::AudioPanel(std::shared_ptr<RecordingsController> recordings,
                       std::function<void()> close, TimerSource& timers, QWidget* parent)
    : QWidget(parent),
      recordings_(std::move(recordings)),
      closeAction_(std::move(close)),
      refreshTimer_(timers) {
    setObjectName(QStringLiteral("audioPanel"));
    setFocusPolicy(Qt::NoFocus);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(kPadding, 8, kPadding, kPadding);
    column_->setSpacing(8);

    auto* header = new QHBoxLayout;
    heading_ = new QLabel(this);
    QFont bold = heading_->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    heading_->setFont(bold);
    heading_->setStyleSheet(QStringLiteral("color: #14213D;"));
    close_ = glyphButton(this, kIconClose);
    header->addWidget(heading_, 1);
    header->addWidget(close_);
    column_->addLayout(header);
    connect(close_, &QToolButton::clicked, this, [this] {
        if (closeAction_) {
            closeAction_();
        }
    });

    record_ = labelledButton(this, kMicGlyph, QColor::fromRgba(chrome::navy));
    column_->addWidget(record_);
    connect(record_, &QToolButton::clicked, this, [this] { detach(startRecordingFromPanel()); });

    recordingRow_ = new QWidget(this);
    auto* recordingLine = new QHBoxLayout(recordingRow_);
    recordingLine->setContentsMargins(0, 0, 0, 0);
    dot_ = new RedDot(recordingRow_);
    recordingLabel_ = new QLabel(recordingRow_);
    recordingLabel_->setStyleSheet(QStringLiteral("color: #14213D;"));
    stop_ = labelledButton(recordingRow_, kStopGlyph, QColor::fromRgba(recordingRed));
    stop_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    recordingLine->addWidget(dot_);
    recordingLine->addWidget(recordingLabel_, 1);
    recordingLine->addWidget(stop_);
    column_->addWidget(recordingRow_);
    silentNote_ = new QLabel(this);
    silentNote_->setObjectName(QStringLiteral("silentNote"));
    silentNote_->setWordWrap(true);
    silentNote_->setStyleSheet(
        QStringLiteral("color: %1;").arg(QColor::fromRgba(recordingRed).name()));
    column_->addWidget(silentNote_);
    connect(stop_, &QToolButton::clicked, this, [this] { detach(recordings_->stopRecording()); });

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: #E3E8F0;"));
    column_->addWidget(divider);

    list_ = new RecordingsList(this);
    listContent_ = new QWidget(list_);
    listContent_->setAutoFillBackground(false);
    listColumn_ = new QVBoxLayout(listContent_);
    listColumn_->setContentsMargins(0, 0, 0, 0);
    listColumn_->setSpacing(2);
    listColumn_->addStretch(1);
    list_->setWidget(listContent_);
    column_->addWidget(list_, 1);

    empty_ = new QLabel(this);
    empty_->setWordWrap(true);
    empty_->setStyleSheet(QStringLiteral("color: #5B6678;"));
    column_->addWidget(empty_);

    hint_ = new LineSpacedLabel(this);
    QFont small = hint_->font();
    small.setPointSizeF(11);
    hint_->setFont(small);
    hint_->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 54%);"));
    column_->addWidget(hint_);

    connect(recordings_.get(), &Notifier::changed, this, &AudioPanel::refresh);
    watchUiLanguage(this, [this] { retranslate(); });
    refreshTimer_.startPeriodic(refreshInterval, [this] { onTick(); });
}

AudioPanel::~AudioPanel() = default;

bool AudioPanel::shown() const {
    return isVisible();
}

void AudioPanel::retranslate() {
    setLayoutDirection(uiTextDirection());
    heading_->setText(translate(u"تسجيل صوتي"));
    close_->setToolTip(translate(u"إغلاق"));
    stop_->setText(buttonText(translate(u"إيقاف التسجيل")));
    empty_->setText(translate(u"لا توجد تسجيلات لهذه السبورة"));
    silentNote_->setText(translate(u"لم يصل أي صوت من الميكروفون بعد"));
    hint_->setText(
        translate(u"اضغط على أي كتابة بوضع «تحريك الشاشة» ليقفز الصوت إلى لحظة كتابتها"));
    refresh();
}

void AudioPanel::onTick() {
    // The clock moves on; nothing else changes between notifications.
    if (shown() && recordings_->recording()) {
        refresh();
    }
}

void AudioPanel::refresh() {
    const bool recording = recordings_->recording();
    // The last recording's file is still being finished: the next one waits for it.
    const bool saving = !recording && recordings_->stopping();
    record_->setVisible(!recording);
    record_->setEnabled(!saving);
    record_->setText(
        buttonText(saving ? translate(u"جارٍ حفظ التسجيل السابق…") : translate(u"تسجيل صوتي جديد")));
    recordingRow_->setVisible(recording);
    silentNote_->setVisible(recording && recordings_->silent());
    if (recording) {
        recordingLabel_->setText(translate(u"جارٍ التسجيل") + QStringLiteral("  ") +
                                 formatMinutesSeconds(recordings_->elapsedMillis()));
    }
    if (!rowsBuilt_ || recordings_->recordings() != shownRecordings_) {
        rebuildRows();
    }
    refreshRows();
    fitToParent();
}

void AudioPanel::rebuildRows() {
    for (const Row& row : std::as_const(rows_)) {
        removeWidgetLater(row.row);  // one of them may hold the button being handled
    }
    rows_.clear();
    rowsBuilt_ = true;
    shownRecordings_ = recordings_->recordings();
    for (const AudioRecording& recording : std::as_const(shownRecordings_)) {
        Row row;
        row.id = recording.id;
        row.row = new QWidget(listContent_);
        row.row->setObjectName(QStringLiteral("recordingRow"));
        row.row->setAttribute(Qt::WA_StyledBackground);
        auto* stack = new QVBoxLayout(row.row);
        stack->setContentsMargins(4, 2, 4, 2);
        stack->setSpacing(0);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        row.play = glyphButton(row.row, kPlayGlyph);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        row.title = new QLabel(formatRecordingTitle(recording.createdAt), row.row);
        row.title->setStyleSheet(QStringLiteral("color: #14213D;"));
        row.length = new QLabel(formatMinutesSeconds(recording.durationMs), row.row);
        row.length->setStyleSheet(QStringLiteral("color: #5B6678; font-size: 12px;"));
        texts->addWidget(row.title);
        texts->addWidget(row.length);
        row.remove = glyphButton(row.row, kDeleteGlyph);
        line->addWidget(row.play);
        line->addLayout(texts, 1);
        line->addWidget(row.remove);
        stack->addLayout(line);
        row.slider = new ContinuousSlider(row.row);
        row.slider->hide();
        stack->addWidget(row.slider);
        listColumn_->insertWidget(listColumn_->count() - 1, row.row);
        row.row->show();  // the layout would show it only from the event loop, after the fit

        const QString id = recording.id;
        connect(row.play, &QToolButton::clicked, this, [this, id] {
            if (recordings_->playingId() == id) {
                recordings_->togglePlayPause();
            } else {
                recordings_->playRecording(id, std::nullopt);
            }
        });
        connect(row.remove, &QToolButton::clicked, this,
                [this, id] { detach(confirmDeleteRecording(id)); });
        connect(row.slider, &ContinuousSlider::valueChanged, this,
                [this](double value) { recordings_->seekRecording(std::llround(value)); });
        rows_.append(row);
    }
    list_->setVisible(!rows_.isEmpty());
    empty_->setVisible(rows_.isEmpty());
    list_->updateGeometry();
}

void AudioPanel::refreshRows() {
    const bool recording = recordings_->recording();
    const std::optional<QString>& loadedId = recordings_->playingId();
    for (Row& row : rows_) {
        const AudioRecording* entry = recordings_->findRecording(row.id);
        const bool loaded = loadedId == row.id;
        const bool playing = loaded && recordings_->playing();
        row.play->setText(QString(QChar(playing ? kPauseGlyph : kPlayGlyph)));
        row.play->setToolTip(playing ? translate(u"إيقاف مؤقت") : translate(u"تشغيل"));
        row.play->setEnabled(!recording);
        row.remove->setToolTip(translate(u"حذف"));
        row.remove->setEnabled(!recording);
        row.row->setStyleSheet(loaded ? QStringLiteral("#recordingRow { background: #EEF0F4;"
                                                       " border-radius: 8px; }")
                                      : QString());
        const std::int64_t duration = entry ? entry->durationMs : 0;
        const bool seekable = loaded && duration > 0;
        if (seekable) {
            row.slider->setRange(0, double(duration));
            row.slider->setValue(
                double(std::clamp<std::int64_t>(recordings_->positionMs(), 0, duration)));
        }
        row.slider->setVisible(seekable);
    }
    // A slider shown or hidden changes the list's height: the card follows it.
    list_->updateGeometry();
}

void AudioPanel::fitToParent() {
    if (!parentWidget()) {
        return;
    }
    const QSize bound = maxSizeFor(parentWidget()->size());
    column_->activate();
    const int natural = column_->hasHeightForWidth() ? column_->heightForWidth(bound.width())
                                                     : column_->sizeHint().height();
    resize(bound.width(), std::min(natural, bound.height()));
}

QCoro::Task<> AudioPanel::startRecordingFromPanel() {
    QPointer<AudioPanel> self(this);
    std::shared_ptr<RecordingsController> recordings = recordings_;
    // A named local: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<bool> asking = askRecordingConsent();
    const bool agreed = co_await std::move(asking);
    if (!agreed || !self || !self->shown()) {
        co_return;
    }
    if (!recordings->startRecording() && self && self->shown()) {
        // Where no input device exists there is no permission to give.
        showSnackForState(
            self,
            recordings->hasMicrophone()
                ? translate(u"تعذر بدء التسجيل. تأكد من السماح للتطبيق باستخدام الميكروفون")
                : translate(
                      u"تعذر بدء التسجيل: لم يُعثر على ميكروفون. صِل ميكروفوناً ثم حاول مرة أخرى"));
    }
}

QCoro::Task<bool> AudioPanel::askRecordingConsent() {
    ConfirmQuestion question;
    question.title = [] { return translate(u"تنبيه قبل التسجيل"); };
    question.text = [] {
        return translate(
            u"لا تسجّل صوت المحاضر أو أي شخص آخر دون إذنه. يُحفظ التسجيل على جهازك فقط.");
    };
    question.confirm = [] { return translate(u"أوافق وأبدأ التسجيل"); };
    question.cancel = [] { return translate(u"إلغاء"); };
    question.confirmColour = currentTheme().primary;
    QCoro::Task<bool> asking = askToConfirm(this, std::move(question));
    co_return co_await std::move(asking);
}

QCoro::Task<> AudioPanel::confirmDeleteRecording(QString id) {
    std::shared_ptr<RecordingsController> recordings = recordings_;
    ConfirmQuestion question;
    question.title = [] { return translate(u"حذف التسجيل"); };
    question.text = [] { return translate(u"سيُحذف هذا التسجيل من جهازك نهائياً"); };
    question.confirm = [] { return translate(u"حذف"); };
    question.cancel = [] { return translate(u"إلغاء"); };
    question.confirmColour = QColor::fromRgba(kDeleteRed);
    QCoro::Task<bool> asking = askToConfirm(this, std::move(question));
    if (co_await std::move(asking)) {
        recordings->deleteRecording(id);
    }
}

void AudioPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
}

}  // namespace velnor
