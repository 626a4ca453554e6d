/*
 * Finds boards that are in the cloud but not on this device, asks whether to download them, and
 * runs the downloads. offerCloudDownloads filters the listing, shows the question, may show a
 * second dialog to narrow the list, and passes the result to downloadCloudBoards, which fetches
 * one board after another behind a progress card. The dialogs just close with a value, which the
 * coroutine awaiting them reads. The home screen can go away during a wait, so both coroutines
 * take a life watch before their first wait and test it before they touch the state again.
 */
#include "library/cloud_download_offer.h"

#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/elided_text_label.h"
#include "library/counted_texts.h"
#include "model/board_dates.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/navigator_key.h"
#include "ui/screen_stack.h"
#include "ui/text_input_dialog.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace velnor {

namespace {

// The answers CloudOfferDialog closes with. offerCloudDownloads compares against the same
// constants, so a new answer needs a branch there, or it ends like "later" with nothing chosen.
const QString kAll = QStringLiteral("all");
const QString kPick = QStringLiteral("pick");
const QString kLater = QStringLiteral("later");

// The dialog's column with its title on top; the title's text is set by the dialog.
QVBoxLayout* dialogColumn(QWidget* dialog, int spacing, QLabel*& title) {
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    title = dialogHeading(dialog);
    column->addWidget(title);
    return column;
}

// The stretch comes first, so buttons added afterwards gather at the trailing end, which changes
// sides with the layout direction. The row has no parent until the caller adds it to a column.
QHBoxLayout* actionRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    return row;
}

// The window the dialogs cover: the home screen's, else the application's.
QWidget* dialogContext(const HomeScreenState& state) {
    if (state.pageHost) {
        return state.pageHost;
    }
    // Taken when the home screen has no page host. The result can still be null, which
    // downloadCloudBoards handles by working without a card.
    return appNavigatorKey().currentContext();
}

// No page pushed over the home screen and no dialog or busy overlay in its window.
bool homeOnTop(const HomeScreenState& state) {
    QWidget* host = state.pageHost;
    if (!host || !host->isVisible()) {
        return false;
    }
    if (ScreenStack* stack = ScreenStack::of(host)) {
        QWidget* top = stack->currentScreen();
        // The host may itself be the current screen or sit somewhere inside it; both count as
        // being on top. Any other current screen covers it.
        if (top && top != host && !top->isAncestorOf(host)) {
            return false;
        }
    }
    // Searches from the window rather than the host, because an overlay need not be a child of the
    // home page.
    for (ModalOverlay* overlay : host->window()->findChildren<ModalOverlay*>()) {
        if (overlay->isVisible()) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The first question, with three ways out. Each button closes the dialog with a QString, the type
// showCloudDownloadOffer awaits, so the two must change together.
CloudOfferDialog::CloudOfferDialog(int count, QWidget* parent)
    : QWidget(parent),
      text_(new QLabel(this)),
      later_(dialogTextButton(this)),
      pick_(dialogTextButton(this)),
      all_(dialogFilledButton(currentTheme().primary, std::nullopt, this)) {
    QLabel* title = nullptr;
    QVBoxLayout* column = dialogColumn(this, 16, title);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    column->addWidget(text_);
    QHBoxLayout* actions = actionRow();
    actions->addWidget(later_);
    actions->addWidget(pick_);
    actions->addWidget(all_);
    column->addLayout(actions);
    connect(later_, &QPushButton::clicked, this, [this] { closeModal(this, kLater); });
    connect(pick_, &QPushButton::clicked, this, [this] { closeModal(this, kPick); });
    connect(all_, &QPushButton::clicked, this, [this] { closeModal(this, kAll); });
    // The texts and the direction are set in this one place, so a language change while the dialog
    // is open refreshes them all. The count is captured because its wording has to be built again
    // too.
    watchUiLanguage(this, [this, title, count] {
        setLayoutDirection(uiTextDirection());
        title->setText(translate(u"تنزيل كل السبورات إلى هذا الجهاز؟"));
        text_->setText(trCount(kBoardsOnlyInCloud, count));
        later_->setText(buttonText(translate(u"لاحقًا")));
        pick_->setText(buttonText(translate(u"اختيار سبورات")));
        all_->setText(buttonText(translate(u"تنزيل الكل")));
    });
}

// A scrolling list with one tick box per board. It closes with the ids of the ticked rows, and
// showPickCloudBoardsDialog turns those back into entries.
PickCloudBoardsDialog::PickCloudBoardsDialog(const QList<BoardLibraryEntry>& entries,
                                             const Clock& clock, QWidget* parent)
    : QWidget(parent),
      toggle_(dialogTextButton(this)),
      download_(dialogFilledButton(currentTheme().primary, std::nullopt, this)) {
    QLabel* title = nullptr;
    QVBoxLayout* column = dialogColumn(this, 16, title);

    auto* scroll = new QScrollArea(this);
    scroll->setFixedSize(360, 360);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the viewport. With the horizontal bar off, a long title has to
    // be shortened instead of scrolled to.
    scroll->setWidgetResizable(true);
    auto* list = new QWidget(scroll);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    for (const BoardLibraryEntry& entry : entries) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* tick = new QCheckBox(list);
        row->addWidget(tick, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new ElidedTextLabel(1, list);
        name->setFullText(entry.title);
        auto* date = new QLabel(formatBoardDate(entry.modifiedAt, clock), list);
        date->setTextFormat(Qt::PlainText);
        QPalette faint = date->palette();
        faint.setColor(QPalette::WindowText, QColor(0xFF6B7280));
        date->setPalette(faint);
        texts->addWidget(name);
        texts->addWidget(date);
        row->addLayout(texts, 1);
        rows->addLayout(row);
        // ids_ and ticks_ grow together, so one index means the same row in both. chosenIds()
        // depends on this; a row added to one list must be added to the other.
        ids_ << entry.id;
        ticks_ << tick;
        connect(tick, &QCheckBox::toggled, this, [this] { update(); });
    }
    rows->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll);

    QHBoxLayout* actions = actionRow();
    actions->addWidget(toggle_);
    actions->addWidget(download_);
    column->addLayout(actions);
    // Ticks every row, or unticks them all when every row is ticked.
    connect(toggle_, &QPushButton::clicked, this, [this] {
        // Read before the loop, since each setChecked changes what chosenIds() returns. With 2 of
        // 3 rows ticked, all is false and the third gets ticked; with 3 of 3, all is true and the
        // rows are cleared.
        const bool all = chosenIds().size() == ticks_.size();
        for (QCheckBox* tick : ticks_) {
            tick->setChecked(!all);
        }
    });
    connect(download_, &QPushButton::clicked, this, [this] {
        if (!chosenIds().isEmpty()) {
            closeModal(this, chosenIds());
        }
    });
    watchUiLanguage(this, [this, title] {
        setLayoutDirection(uiTextDirection());
        title->setText(translate(u"اختر السبورات المراد تنزيلها"));
        toggle_->setText(buttonText(translate(u"تحديد الكل")));
        // The button's text contains the number of ticked rows, so it is rebuilt here as well as
        // after each toggle.
        update();
    });
}

QStringList PickCloudBoardsDialog::chosenIds() const {
    QStringList chosen;
    for (qsizetype i = 0; i < ticks_.size(); ++i) {
        if (ticks_.at(i)->isChecked()) {
            chosen << ids_.at(i);
        }
    }
    return chosen;
}

// Keeps the download button in step with the ticks: its label shows the count, and it is disabled
// at zero. Within this class the name hides QWidget::update(), so an unqualified call comes here
// and does not schedule a repaint.
void PickCloudBoardsDialog::update() {
    const qsizetype count = chosenIds().size();
    download_->setText(buttonText(trArgs(u"تنزيل ({0})", count)));
    download_->setEnabled(count > 0);
}

// The card shown while downloads run. It downloads nothing itself: downloadCloudBoards pushes
// numbers in through setProgress and polls stopRequested between boards.
CloudDownloadProgress::CloudDownloadProgress(QWidget* parent)
    : QWidget(parent),
      count_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(dialogTextButton(this)) {
    QLabel* title = nullptr;
    QVBoxLayout* column = dialogColumn(this, 12, title);
    count_->setTextFormat(Qt::PlainText);
    column->addWidget(count_);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(280);
    column->addWidget(bar_);
    QHBoxLayout* actions = actionRow();
    actions->addWidget(cancel_);
    column->addLayout(actions);
    // The loop stops after the board in progress; the dialog stays until then.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        stopRequested_ = true;
        cancel_->setEnabled(false);
    });
    watchUiLanguage(this, [this, title] {
        setLayoutDirection(uiTextDirection());
        title->setText(translate(u"جارٍ تنزيل السبورات"));
        cancel_->setText(buttonText(translate(u"إلغاء")));
    });
    setProgress(0, 0);
}

void CloudDownloadProgress::setProgress(int handled, int total) {
    count_->setText(trArgs(u"{0} من {1}", handled, total));
    // A QProgressBar whose range is 0 to 0 shows an endless busy animation, so the maximum is at
    // least 1. setProgress(0, 0) gives an empty bar from 0 to 1; setProgress(3, 8) gives 3 out of
    // 8.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::min(handled, std::max(total, 1)));
}

QCoro::Task<QString> showCloudDownloadOffer(QWidget* context, int count) {
    const std::optional<QString> answer = co_await showModalDialog<QString>(
        context, new CloudOfferDialog(count), OutsideTap::staysOpen);
    // A dialog that ends without an answer counts as "later".
    co_return answer.value_or(kLater);
}

QCoro::Task<std::optional<QList<BoardLibraryEntry>>> showPickCloudBoardsDialog(
    QWidget* context, QList<BoardLibraryEntry> entries, const Clock& clock) {
    const std::optional<QStringList> ids = co_await showModalDialog<QStringList>(
        context, new PickCloudBoardsDialog(entries, clock), OutsideTap::closes);
    // Dismissed without a choice, for example by a tap outside; this stays distinct from a list of
    // entries.
    if (!ids) {
        co_return std::nullopt;
    }
    QList<BoardLibraryEntry> chosen;
    // Walks the entries rather than the ids, so the result holds whole entries in their original
    // order.
    for (const BoardLibraryEntry& entry : entries) {
        if (ids->contains(entry.id)) {
            chosen << entry;
        }
    }
    co_return chosen;
}

QCoro::Task<> downloadCloudBoards(HomeScreenState& state, QList<BoardLibraryEntry> entries) {
    if (entries.isEmpty() || !state.mounted()) {
        co_return;
    }
    const LifeWatch alive = state.lifeWatch();
    // The services outlive the screen's state.
    CloudSyncService& sync = state.services().sync;
    const int total = int(entries.size());
    // The overlay can end and take the card with it while a download is awaited. The QPointer then
    // turns null, and each use below tests it first.
    QPointer<CloudDownloadProgress> card = new CloudDownloadProgress;
    card->setProgress(0, total);
    std::optional<QCoro::Task<QVariant>> shown;
    if (QWidget* context = dialogContext(state)) {
        // The task is started here but awaited only after the loop, so the card is on screen while
        // the boards download.
        shown.emplace(ModalOverlay::run(context, card, ModalKind::dialog, OutsideTap::staysOpen));
    } else {
        // With no window to cover, the downloads go on without a card; deleting it also clears the
        // QPointer.
        delete card;
    }
    int handled = 0;
    int failed = 0;
    for (const BoardLibraryEntry& entry : entries) {
        if ((card && card->stopRequested()) || !alive || !state.mounted()) {
            break;
        }
        try {
            co_await sync.downloadBoardFromCloud(entry.id);
        } catch (...) {
            // One board's failure does not stop the rest. It still counts as handled, so the bar
            // can reach its end.
            ++failed;
        }
        ++handled;
        if (card) {
            card->setProgress(handled, total);
        }
    }
    // Closed once, here; the overlay also ends when its window goes away.
    if (card) {
        if (ModalOverlay* overlay = ModalOverlay::of(card)) {
            overlay->closeWith();
        }
    }
    if (shown) {
        // Waits for the overlay to finish before the message is shown and the library refreshed.
        co_await std::move(*shown);
    }
    // The watch is tested before the state, because the state may no longer exist once the watch
    // has ended.
    if (!alive || !state.mounted()) {
        co_return;
    }
    if (state.showSnack) {
        // Also reached after a cancel. If 4 of 10 boards were handled and 1 failed, the numbers
        // passed are 3 and 10.
        state.showSnack(trCount(kBoardsDownloaded, total, handled - failed, total));
    }
    co_await state.refreshBoardLibrary();
}

QCoro::Task<> offerCloudDownloads(HomeScreenState& state, QList<BoardLibraryEntry> entries,
                                  const Clock& clock) {
    const HomeScreenServices& services = state.services();
    const QString provider = services.cloud.activeProvider.value().value_or(QString());
    if (state.offerRunning || !state.mounted() || !state.signedIn() ||
        !services.sync.lastListingRemote() || provider.isEmpty()) {
        co_return;
    }
    QList<BoardLibraryEntry> cloudOnly;
    for (const BoardLibraryEntry& entry : entries) {
        // Boards whose id starts with "course_" are left out of the offer.
        if (entry.inCloud && !entry.onDevice && !entry.id.startsWith(u"course_")) {
            cloudOnly << entry;
        }
    }
    // Returning here leaves the record unwritten, so the question can still be asked on a later
    // call.
    if (cloudOnly.isEmpty() || !homeOnTop(state)) {
        co_return;
    }
    const LifeWatch alive = state.lifeWatch();
    // Nothing is awaited between the test of this flag and setting it, so a second call on the
    // same thread cannot slip in between and open another dialog.
    state.offerRunning = true;
    std::exception_ptr failure;
    try {
        QJsonObject record = state.downloadOfferFile.read();
        // A provider missing from the record reads as false, which means it has not been asked
        // about yet.
        if (!record.value(provider).toBool()) {
            // Before the question: once per provider, even if the app closes meanwhile.
            record.insert(provider, true);
            state.downloadOfferFile.write(record);
            QCoro::Task<QString> asking =
                showCloudDownloadOffer(dialogContext(state), int(cloudOnly.size()));
            const QString answer = co_await std::move(asking);
            QList<BoardLibraryEntry> chosen;
            if (answer == kAll) {
                chosen = cloudOnly;
            } else if (answer == kPick && alive && state.mounted()) {
                QCoro::Task<std::optional<QList<BoardLibraryEntry>>> picking =
                    showPickCloudBoardsDialog(dialogContext(state), cloudOnly, clock);
                chosen = (co_await std::move(picking)).value_or(QList<BoardLibraryEntry>{});
            }
            // "Later", a dismissed picker and a screen that has gone all end here without a
            // download.
            if (!chosen.isEmpty() && alive && state.mounted()) {
                co_await downloadCloudBoards(state, std::move(chosen));
            }
        }
    } catch (...) {
        // Held until the flag is reset, so a failure in a dialog or a download cannot leave
        // offerRunning set and block later offers.
        failure = std::current_exception();
    }
    if (alive) {
        state.offerRunning = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

HomeEntriesAction offerCloudDownloadsAction(const Clock& clock) {
    // The clock is captured by reference, so it must outlive the returned action and any offer the
    // action has started.
    return [&clock](HomeScreenState& state, QList<BoardLibraryEntry> entries) {
        return offerCloudDownloads(state, std::move(entries), clock);
    };
}

}  // namespace velnor
