/*
 * Runs a PDF import as one coroutine: it opens the document, lets the user pick pages, reads the
 * source bytes on a worker, stores them as an asset, renders the chosen pages one after another
 * and hands all the pictures to the session in a single call. A small helper puts the progress
 * modal up and takes it down around these steps, and a scope guard closes the document. The view
 * may go while the coroutine is suspended, so it is held through a QPointer and checked again
 * before it is used.
 */
#include "library/pdf_import.h"

#include "library/page_picker_sheet.h"

#include "base/clock.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "store/board_session.h"
#include "store/store_errors.h"
#include "ui/circular_progress_indicator.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>

namespace velnor {

PdfImportProgress::PdfImportProgress(TimerSource& timers, QString text)
    : label_(new QLabel(std::move(text), this)) {
    auto* spinner = new CircularProgressIndicator(this, timers);
    spinner->setFixedSize(28, 28);
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(24, 20, 24, 20);
    row->setSpacing(16);
    row->addWidget(spinner);
    // Stretch 1 gives the text all the width that the fixed-size spinner leaves, and long messages
    // wrap within it.
    row->addWidget(label_, 1);
}

QString PdfImportProgress::text() const {
    return label_->text();
}

void PdfImportProgress::setText(const QString& text) {
    label_->setText(text);
}

namespace {

// The QPointer turns null when the view is destroyed, so this can be asked after any suspension. A
// view that is merely hidden counts as gone too.
bool onScreen(const QPointer<QWidget>& view) {
    return view && view->isVisible();
}

// The progress dialog of one import, shown and hidden as the steps go.
class Progress {
public:
    Progress(QWidget* view, PdfImportServices& services, QString text)
        : view_(view), services_(services), text_(std::move(text)) {}
    ~Progress() { hide(); }

    void show() {
        // Does nothing while a dialog is already up or when the view is not shown; the import then
        // simply goes on without a dialog.
        if (dialog_ || !onScreen(view_)) {
            return;
        }
        dialog_ = new PdfImportProgress(services_.timers, text_);
        // The modal's task is kept in a member and not awaited, so the import goes on working
        // while the dialog is open.
        running_.emplace(
            ModalOverlay::run(view_, dialog_, ModalKind::dialog, OutsideTap::staysOpen));
        told();
    }
    // Calling this twice is harmless, which the destructor relies on when fail() has already
    // hidden the dialog. Clearing `dialog_` is what lets a later show() put up a new one.
    void hide() {
        if (dialog_) {
            closeModal(dialog_);
        }
        dialog_ = nullptr;
        running_.reset();
    }
    void setText(QString text) {
        // The text is kept even with no dialog up, so the next show() starts with the latest one.
        text_ = std::move(text);
        if (dialog_) {
            dialog_->setText(text_);
            told();
        }
    }

private:
    void told() {
        if (services_.progressShown) {
            services_.progressShown(text_);
        }
    }

    QPointer<QWidget> view_;
    PdfImportServices& services_;
    QString text_;
    QPointer<PdfImportProgress> dialog_;
    std::optional<QCoro::Task<QVariant>> running_;
};

// Closes the document whichever way the import ends.
struct Closing {
    std::optional<PdfImportDocument> document;
    ~Closing() {
        if (document) {
            closePdfImportDocument(*document);
        }
    }
};

}  // namespace

QCoro::Task<> importPdfPages(QWidget* view, std::shared_ptr<BoardSession> session, QString path,
                             QString displayName, PdfImportServices services) {
    QPointer<QWidget> alive(view);
    // Progress keeps a reference to `services`; that holds because the by-value parameter lives in
    // the coroutine frame, which outlasts this local.
    Progress progress(view, services, translate(u"جارٍ قراءة الملف"));
    Closing closing;
    const auto fail = [&](const QString& message) {
        progress.hide();
        if (onScreen(alive)) {
            showSnackForState(alive, trArgs(u"تعذر إدراج الملف: {0}", message));
        }
    };
    // A file of exactly the limit passes. So does a missing one, whose length reads as 0; it is
    // left to the opening step.
    if (QFileInfo(path).size() > kPdfImportMaxBytes) {
        fail(translate(u"الملف كبير جداً"));
        co_return;
    }
    progress.show();
    closing.document = openPdfImportDocument(path);
    if (!closing.document) {
        fail(translate(u"الملف غير صالح"));
        co_return;
    }
    const int pageCount = pdfImportPageCount(*closing.document);
    if (pageCount > kPdfImportMaxPages) {
        fail(translate(u"عدد صفحات الملف كبير جداً"));
        co_return;
    }
    progress.hide();
    if (!onScreen(alive)) {
        co_return;
    }
    // The raw `view` may be used here because nothing suspends between the onScreen() check and
    // this call.
    QCoro::Task<std::optional<QList<int>>> picking =
        services.pickPages ? services.pickPages(view, *closing.document, displayName)
                           : pickPdfPages(view, *closing.document, displayName, services.timers);
    std::optional<QList<int>> chosen = co_await std::move(picking);
    // A cancelled picker, an empty choice, a view that went away and a disposed session all end
    // the import without a message.
    if (!chosen || chosen->isEmpty() || !onScreen(alive) || session->disposed()) {
        co_return;
    }
    // A custom picker may return any order. std::unique drops only equal neighbours, so the sort
    // must come first: {4, 1, 4} becomes {1, 4}.
    std::sort(chosen->begin(), chosen->end());
    chosen->erase(std::unique(chosen->begin(), chosen->end()), chosen->end());

    progress.show();
    // One stamp T serves the whole import, tying the names together: index 4 gives "pdf_T_5.png"
    // beside "pdf_T.pdf".
    const QString stamp = QString::number(services.clock.nowMicros());
    const QString pdfAsset = QStringLiteral("pdf_") + stamp + QStringLiteral(".pdf");
    // Reading the source fails as "could not read"; a failed write as the board's save.
    bool read = false;
    try {
        QCoro::Task<QByteArray> reading = runOnPool<QByteArray>(
            QThreadPool::globalInstance(), [path] { return readFileBytes(path); });
        QByteArray bytes = co_await std::move(reading);
        // From here on, a std::exception that is not a UserFacingError is reported as a failed
        // save, even when it comes from rendering.
        read = true;
        co_await session->writeAsset(pdfAsset, std::move(bytes));

        QList<PreparedImage> pictures;
        const int n = int(chosen->size());
        for (int k = 1; k <= n; ++k) {
            const int index = chosen->at(k - 1);
            // `k` counts the chosen pages while `index` is the place in the PDF: with indices 0
            // and 4 chosen, the second round reports page 5 (2 of 2).
            progress.setText(trArgs(u"جارٍ تجهيز الصفحة {0} ({1} من {2})", index + 1, k, n));
            std::optional<RenderedPdfPage> page =
                co_await renderPdfPageAsPng(*closing.document, index);
            if (!page) {
                continue;
            }
            const QString number = QString::number(index + 1);
            PreparedImage picture;
            picture.assetName =
                QStringLiteral("pdf_") + stamp + u'_' + number + QStringLiteral(".png");
            picture.bytes = std::move(page->png);
            picture.pixelWidth = page->pixelWidth;
            picture.pixelHeight = page->pixelHeight;
            picture.label = displayName + QStringLiteral(" - ") + number;
            picture.pdfAsset = pdfAsset;
            picture.pdfPage = index;
            pictures.append(std::move(picture));
        }
        // None rendered: nothing is placed; the PDF asset waits for the sweep.
        if (pictures.isEmpty() || session->disposed()) {
            co_return;
        }
        progress.setText(translate(u"جارٍ الإدراج في السبورة"));
        co_await session->insertImages(std::move(pictures));
    } catch (const UserFacingError& error) {
        fail(error.message());
    } catch (const std::exception&) {
        fail(read ? translate(u"تعذر حفظ اللوحة") : translate(u"تعذر قراءة الملف"));
    }
}

}  // namespace velnor
