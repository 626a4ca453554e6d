#include "app/feedback_sheet.h"

#include "app/json_members.h"
#include "base/detach.h"
#include "base/translation.h"
#include "store/app_data_dir.h"
#include "support/http_test_server.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <rapidjson/document.h>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::keysInOrder;
using test::runUntil;
using test::textMember;

constexpr char kFeedbackAccessKey[] = "fedcba9876543210fedcba9876543210";

class FeedbackSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        uiLanguage().setValue(QStringLiteral("ar"));
        installLanguageScope();
        window_.resize(900, 800);
        snacks_ = new SnackBarHost(&window_, timers_);
        window_.show();
        respond(200);
        reports_.setBuildValues(server_.url() + QStringLiteral("/exec"),
                                QString::fromLatin1(kFeedbackAccessKey));
    }
    void TearDown() override {
        timers_.advance(13s);  // lets any send still waiting end
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        resetAppDataDirCache();
    }

    void respond(int status, bool hang = false) {
        HttpTestServer::Response response;
        response.status = status;
        response.hang = hang;
        server_.route(QStringLiteral("/exec"), response);
    }
    // Opens the sheet over the window; its task ends when the sheet closes.
    FeedbackSheet* open() {
        sheetClosed_ = false;
        detach([](QWidget* context, ErrorReports& reports, TimerSource& timers,
                  bool& closed) -> QCoro::Task<> {
            co_await openFeedbackSheet(context, reports, timers);
            closed = true;
        }(&window_, reports_, timers_, sheetClosed_));
        return window_.findChild<FeedbackSheet*>();
    }
    void write(FeedbackSheet* sheet, const QString& suggestion, const QString& contact = {}) {
        sheet->suggestionField()->setPlainText(suggestion);
        sheet->contactField()->setText(contact);
    }
    void clickSend(FeedbackSheet* sheet) { QTest::mouseClick(sheet->sendButton(), Qt::LeftButton); }
    // Types as a keyboard does, one key press per character, Arabic letters included.
    static void type(QWidget* field, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(field, &press);
        }
    }
    // Where `widget` is in the window's picture.
    QRect inWindow(const QWidget* widget) const { return test::placeIn(window_, *widget); }

    QTemporaryDir tmp_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", tmp_.path()};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    HttpTestServer server_;
    ErrorReports reports_{timers_, clock_};
    QWidget window_;
    SnackBarHost* snacks_ = nullptr;
    bool sheetClosed_ = false;
};

TEST_F(FeedbackSheetTest, ASentSuggestionCarriesItsKeysInOrderAndClosesWithThanks) {
    snacks_->messages().show(QStringLiteral("an older message"));
    FeedbackSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->target(), QStringLiteral("app"));
    write(sheet, QStringLiteral("  Please add a ruler.  "), QString());
    clickSend(sheet);
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(sheet->spinner()->isVisible());
    EXPECT_EQ(sheet->spinner()->size(), QSize(18, 18));
    EXPECT_EQ(sheet->spinner()->strokeWidth(), 2);
    EXPECT_TRUE(sheet->sendButton()->text().isEmpty()) << "the spinner instead of the label";
    runUntil([&] { return sheetClosed_; });

    ASSERT_EQ(server_.log().size(), 1);
    const QByteArray body = server_.log()[0].body;
    const QStringList expected = {"k",       "kind",      "type",   "app",      "build",
                                  "install", "installId", "target", "platform", "text",
                                  "message", "contact",   "time"};
    EXPECT_EQ(keysInOrder(body), expected);
    EXPECT_TRUE(body.startsWith(QByteArray(R"({"k":")") + kFeedbackAccessKey + '"'));
    EXPECT_EQ(server_.log()[0].header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(textMember(body, "text"), QStringLiteral("Please add a ruler."));
    EXPECT_EQ(textMember(body, "message"), QStringLiteral("Please add a ruler."));
    EXPECT_EQ(textMember(body, "contact"), QString());
    EXPECT_EQ(textMember(body, "kind"), QStringLiteral("suggestion"));
    EXPECT_EQ(textMember(body, "target"), QStringLiteral("app"));
    EXPECT_EQ(textMember(body, "install"), reports_.installId());
    EXPECT_EQ(textMember(body, "installId"), reports_.installId());
    EXPECT_FALSE(reports_.installId().isEmpty());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)"))
            .match(textMember(body, "time"))
            .hasMatch())
        << "local time, no zone";

    EXPECT_EQ(snacks_->messages().current(), QString::fromUtf16(u"وصل اقتراحك، شكراً لك"));
    EXPECT_EQ(snacks_->messages().waiting(), 0) << "the older message was hidden";
    timers_.advance(3999ms);
    EXPECT_TRUE(snacks_->messages().current().has_value());
    timers_.advance(1ms);
    EXPECT_FALSE(snacks_->messages().current().has_value()) << "shown for 4 s";
}

TEST_F(FeedbackSheetTest, RefusalsAndFailuresKeepTheSheetOpenWithTheirMessage) {
    const QString clearSentence = QString::fromUtf16(u"اكتب اقتراحك بجملة واضحة");
    const QString connection =
        QString::fromUtf16(u"تعذر الإرسال. تأكد من الاتصال بالإنترنت وحاول مرة أخرى.");
    const QString notEnabled = QString::fromUtf16(u"خدمة الاقتراحات غير مفعّلة في هذه النسخة بعد.");
    struct Case {
        const char* name;
        const char16_t* suggestion;
        QString endpoint;
        int status;
        QString message;
        int requests;
        bool atOnce;  // before any event is handled
    };
    const Case cases[] = {
        {"four letters between spaces", u"  abcd  ", server_.url() + "/exec", 200, clearSentence, 0,
         true},
        {"no endpoint", u"a real suggestion", QString(), 200, notEnabled, 0, true},
        {"http to a host that is not loopback", u"a real suggestion",
         QStringLiteral("http://example.org/exec"), 200, notEnabled, 0, true},
        {"the server fails", u"a real suggestion", server_.url() + "/exec", 500, connection, 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.clearRequests();
        respond(c.status);
        reports_.setBuildValues(c.endpoint, QString::fromLatin1(kFeedbackAccessKey));
        FeedbackSheet* sheet = open();
        ASSERT_NE(sheet, nullptr);
        write(sheet, QString::fromUtf16(c.suggestion), QStringLiteral("me@example.org"));
        clickSend(sheet);
        if (c.atOnce) {
            EXPECT_EQ(sheet->errorText(), c.message);
        }
        runUntil([&] { return !sheet->busy(); });
        EXPECT_EQ(sheet->errorText(), c.message);
        EXPECT_TRUE(sheet->errorLabel()->isVisible());
        EXPECT_EQ(sheet->errorLabel()->text(), c.message);
        EXPECT_EQ(sheet->errorLabel()->palette().color(QPalette::WindowText),
                  QColor::fromRgba(0xFFC62828));
        EXPECT_FALSE(sheet->spinner()->isVisible());
        EXPECT_TRUE(sheet->sendButton()->isEnabled());
        EXPECT_EQ(sheet->sendButton()->text(), QString::fromUtf16(u"إرسال"));
        EXPECT_EQ(sheet->suggestionField()->toPlainText(), QString::fromUtf16(c.suggestion));
        EXPECT_EQ(sheet->contactField()->text(), QStringLiteral("me@example.org"));
        EXPECT_EQ(server_.log().size(), c.requests);
        EXPECT_FALSE(sheetClosed_);
        closeModal(sheet);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(FeedbackSheetTest, TheSuggestionStopsAtFourThousandCharactersAndIsEightLinesHigh) {
    FeedbackSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    QPlainTextEdit* field = sheet->suggestionField();
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("0/4000"));

    const int heightEmpty = field->height();
    field->setPlainText(QString(40, QLatin1Char('\n')));
    EXPECT_EQ(field->height(), heightEmpty) << "neither grows nor shrinks";
    EXPECT_GE(field->viewport()->height(), 8 * field->fontMetrics().lineSpacing());
    EXPECT_LT(field->viewport()->height(), 9 * field->fontMetrics().lineSpacing());

    // A paste into the middle keeps what was there and cuts the pasted text.
    field->setPlainText(QStringLiteral("head tail"));
    QTextCursor cursor = field->textCursor();
    cursor.setPosition(5);
    field->setTextCursor(cursor);
    field->insertPlainText(QString(4100, QLatin1Char('x')));
    const QString text = field->toPlainText();
    EXPECT_EQ(text.size(), 4000);
    EXPECT_TRUE(text.startsWith(QStringLiteral("head x")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("xtail")));
    EXPECT_EQ(sheet->counter()->text(), QStringLiteral("4000/4000"));
    QTest::keyClicks(field, QStringLiteral("more"));
    EXPECT_EQ(field->toPlainText(), text) << "typing at the limit adds nothing";

    clickSend(sheet);
    runUntil([&] { return sheetClosed_; });
    ASSERT_EQ(server_.log().size(), 1);
    EXPECT_EQ(textMember(server_.log()[0].body, "text").size(), 4000);
}

// The suggestion runs and aligns by its own first letter, as on the board; an empty field
// puts the caret at the start of the UI's direction.
TEST_F(FeedbackSheetTest, TheSuggestionStandsOnTheSideOfItsOwnDirection) {
    struct Case {
        const char* name;
        const char* language;
        const char16_t* typed;
        bool right;
    };
    const Case cases[] = {
        {"Arabic in Arabic", "ar", u"أضيفوا مسطرة", true},
        {"English in English", "en", u"Add a ruler", false},
        {"English in Arabic", "ar", u"Add a ruler", false},
        {"Arabic in English", "en", u"أضيفوا مسطرة", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uiLanguage().setValue(QString::fromLatin1(c.language));
        FeedbackSheet* sheet = open();
        ASSERT_NE(sheet, nullptr);
        QPlainTextEdit* field = sheet->suggestionField();
        field->setFocus();
        QApplication::processEvents();
        const int middle = field->viewport()->width() / 2;
        EXPECT_EQ(field->cursorRect().center().x() > middle,
                  uiLanguage().value() == QStringLiteral("ar"))
            << "the caret of the empty field";

        type(field, QString::fromUtf16(c.typed));
        const QImage picture = test::drawnImage(window_);
        const QRect inside = inWindow(field->viewport());
        const QColor paper = picture.pixelColor(inside.bottomLeft() + QPoint(4, -4));
        const QRect ink = test::inkBounds(picture, paper, inside);
        ASSERT_FALSE(ink.isNull());
        const int fromLeft = ink.left() - inside.left();
        const int fromRight = inside.right() - ink.right();
        EXPECT_LT(c.right ? fromRight : fromLeft, 16) << fromLeft << " " << fromRight;
        EXPECT_GT(c.right ? fromLeft : fromRight, inside.width() / 2);
        closeModal(sheet);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(FeedbackSheetTest, WhatIsTypedAndTheRefusalAreDrawnInViewInBothLanguages) {
    reports_.setBuildValues(QString(), QString());
    const QString notEnabled = QString::fromUtf16(u"خدمة الاقتراحات غير مفعّلة في هذه النسخة بعد.");
    for (const char* language : {"ar", "en"}) {
        // A tall window, and one too short for the whole sheet, whose column then scrolls.
        for (const int windowHeight : {800, 420}) {
            SCOPED_TRACE(testing::Message() << language << " " << windowHeight);
            uiLanguage().setValue(QString::fromLatin1(language));
            window_.resize(900, windowHeight);
            FeedbackSheet* sheet = open();
            ASSERT_NE(sheet, nullptr);
            QPlainTextEdit* field = sheet->suggestionField();
            auto* scroll = sheet->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            QApplication::processEvents();
            const QRect shown = inWindow(scroll->viewport());
            EXPECT_TRUE(shown.contains(inWindow(field))) << "the box fits what its column shows";
            const QRect contact = inWindow(sheet->contactField());
            EXPECT_GE(contact.left(), shown.left());
            EXPECT_LE(contact.right(), shown.right());

            for (const char16_t* text : {u"Please add a ruler", u"أضيفوا مسطرة للرسم"}) {
                SCOPED_TRACE(QString::fromUtf16(text).toStdString());
                field->clear();
                type(field, QString::fromUtf16(text));
                ASSERT_EQ(field->toPlainText(), QString::fromUtf16(text));
                const QImage picture = test::drawnImage(window_);
                // Inside the outline, where only the typed line and the caret are drawn.
                const QRect inside = inWindow(field->viewport()).intersected(shown);
                const QColor paper = picture.pixelColor(inside.bottomLeft() + QPoint(4, -4));
                const QRect ink = test::inkBounds(picture, paper, inside);
                const int advance = field->fontMetrics().horizontalAdvance(field->toPlainText());
                ASSERT_FALSE(ink.isNull()) << "nothing of the text is drawn";
                EXPECT_GE(ink.width(), advance - 3) << "the text is drawn whole";
                EXPECT_LE(ink.width(), advance + 8);
            }
            if (windowHeight == 420) {
                test::keepPicture(window_, QStringLiteral("suggestions-typed-%1").arg(language));
            }

            clickSend(sheet);
            ASSERT_EQ(sheet->errorText(), notEnabled);
            const QImage picture = test::drawnImage(window_);
            const QRect message = inWindow(sheet->errorLabel());
            EXPECT_TRUE(inWindow(sheet).contains(message));
            EXPECT_LE(message.bottom(), inWindow(sheet->sendButton()).top())
                << "above the send button";
            if (windowHeight == 800) {
                // Nothing scrolls: its 8 px margin starts where the contact field ends.
                EXPECT_EQ(message.top(), inWindow(sheet->contactField()).bottom() + 1);
            }
            // Clipped by the scrolling column, none of its red would reach the picture.
            int redPixels = 0;
            for (int y = message.top(); y <= message.bottom(); ++y) {
                for (int x = message.left(); x <= message.right(); ++x) {
                    redPixels += test::contrast(picture.pixelColor(x, y),
                                                QColor::fromRgba(0xFFC62828)) < 1.2;
                }
            }
            EXPECT_GT(redPixels, 40) << "the message is drawn where it can be seen";
            test::keepPicture(
                window_,
                QStringLiteral("suggestions-refused-%1-%2").arg(language).arg(windowHeight));
            closeModal(sheet);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(FeedbackSheetTest, ASheetClosedDuringASendIgnoresItsLateResult) {
    respond(200, /*hang=*/true);
    FeedbackSheet* sheet = open();
    ASSERT_NE(sheet, nullptr);
    const QPointer<FeedbackSheet> watched(sheet);
    write(sheet, QStringLiteral("a suggestion to lose"));
    clickSend(sheet);
    runUntil([&] { return server_.waiting() == 1; });

    // A tap outside closes it.
    ModalOverlay* overlay = ModalOverlay::of(sheet);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheetClosed_);
    EXPECT_TRUE(watched.isNull());

    timers_.advance(12s);
    runUntil([&] { return server_.waiting() == 0; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(snacks_->messages().current().has_value());
    EXPECT_EQ(timers_.pending(), 0u);
}

}  // namespace
}  // namespace velnor
