// The board cards of the home grid as drawn, with the program's style and fonts, in both
// directions.
#include "library/board_grid.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "model/board_dates.h"
#include "platform/secure_storage.h"
#include "render/thumbnail.h"
#include "store/board_cipher.h"
#include "store/board_session.h"
#include "store/local_library.h"
#include "support/editor_fixture.h"
#include "support/program_look.h"
#include "support/run_sync.h"
#include "support/strokes.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/chrome.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velnor {
namespace {

using test::runSync;

constexpr Argb kCreamPaper = 0xFFFFF8E1;

struct Language {
    const char* code;
    Qt::LayoutDirection direction;
    const char* title;
    const char* otherTitle;  // as long, other words
};
constexpr Language kLanguages[] = {
    {"ar", Qt::RightToLeft, "ملخص دروس الفيزياء للفصل الثاني مع التمارين والحلول المفصلة",
     "خطة مشروع التخرج وجدول المهام الأسبوعية مع الملاحظات والمراجع"},
    {"en", Qt::LeftToRight, "Physics lesson summary for the second term with worked exercises",
     "Graduation project plan with the weekly task table and its notes"},
};

// A grid of cards shown with the program's style, palette and font; the tests after these
// get back what they had.
class BoardCardTest : public ::testing::Test {
protected:
    ~BoardCardTest() override { uiLanguage().setValue(QStringLiteral("ar")); }

    void show(const Language& language, const QList<BoardLibraryEntry>& entries) {
        uiLanguage().setValue(QString::fromLatin1(language.code));
        view_ = std::make_unique<BoardGridView>();
        view_->setLayoutDirection(language.direction);
        view_->resize(1100, 700);
        view_->gridModel().setContent(entries, false, false, {});
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    // The card of `row` as drawn, and where its parts lie in that picture.
    QImage card(int row) const {
        QApplication::processEvents();
        QImage image = view_->viewport()
                           ->grab(view_->tileRect(row))
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
        image.setDevicePixelRatio(1);
        return image;
    }
    // The one card of a board with this thumbnail, shown and drawn.
    QImage cardWithThumbnail(const Language& language, std::optional<QByteArray> png) {
        BoardLibraryEntry e;
        e.id = QStringLiteral("b1");
        e.title = QString::fromUtf8(language.title);
        e.modifiedAt = 1'700'000'000'000'000;
        e.pageCount = 1;
        e.thumbnail = std::move(png);
        show(language, {e});
        return card(0);
    }
    BoardCardLayout layoutOf(int row) const {
        const QRect cell(QPoint(0, 0), view_->tileRect(row).size());
        return boardCardLayout(cell, false, view_->layoutDirection(), view_->font(),
                               view_->gridModel().entryAt(row));
    }

    const test::ProgramLook look_;
    std::unique_ptr<BoardGridView> view_;
};

BoardLibraryEntry entryOf(const char* id, const char* title, std::int64_t modifiedAt) {
    BoardLibraryEntry e;
    e.id = QString::fromLatin1(id);
    e.title = QString::fromUtf8(title);
    e.modifiedAt = modifiedAt;
    e.pageCount = 1;
    return e;
}

// The rows in which two pictures of the same size differ: where what changed is drawn.
std::pair<int, int> rowsThatDiffer(const QImage& a, const QImage& b) {
    int top = a.height(), bottom = -1;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                break;
            }
        }
    }
    return {top, bottom};
}

// A page whose ink runs along its top and its foot shows both on the card, the band around
// the picture in the page's paper.
TEST_F(BoardCardTest, TheThumbnailShowsTheWholePageDownToItsFoot) {
    QList<StrokePtr> strokes;
    for (const double y : {0.0, 600.0}) {
        auto s = test::line(QStringLiteral("s%1").arg(y), QPointF(0, y), QPointF(1000, y), 30);
        s->color = 0xFFD32F2F;
        strokes.append(s);
    }
    const std::optional<QByteArray> png = renderThumbnail({}, {}, kCreamPaper, strokes);
    ASSERT_TRUE(png);
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        const QImage image = cardWithThumbnail(language, png);
        const QRectF band = layoutOf(0).thumbnail;
        ASSERT_GT(band.height(), 40);
        // Rows of the band holding red ink.
        int top = image.height(), bottom = -1;
        for (int y = int(band.top()); y < int(band.bottom()); ++y) {
            for (int x = int(band.left()) + 2; x < int(band.right()) - 2; ++x) {
                const QRgb c = image.pixel(x, y);
                if (qRed(c) - qGreen(c) > 80 && qRed(c) - qBlue(c) > 60) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(bottom, 0) << "the ink shows";
        EXPECT_LT(top, band.top() + band.height() / 3) << "the top line";
        EXPECT_GT(bottom, band.top() + 2 * band.height() / 3) << "the line along the foot";
        // Beside the picture, the band shows the paper.
        const QRgb side = image.pixel(int(band.left()) + 3, int(band.center().y()));
        EXPECT_LE(std::abs(qRed(side) - qRed(kCreamPaper)) +
                      std::abs(qGreen(side) - qGreen(kCreamPaper)) +
                      std::abs(qBlue(side) - qBlue(kCreamPaper)),
                  6);
        test::keepPicture(*view_,
                          QStringLiteral("board-card-foot-") + QString::fromLatin1(language.code));
    }
}

// A title of two lines and the "last modified" line below it never share a row of pixels.
TEST_F(BoardCardTest, ATwoLineTitleStaysAboveTheLastModifiedLine) {
    constexpr std::int64_t early = 1'578'000'000'000'000;  // January 2020
    constexpr std::int64_t late = 1'700'000'000'000'000;   // November 2023
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        show(language,
             {entryOf("a", language.title, early), entryOf("b", language.otherTitle, early),
              entryOf("c", language.title, late)});
        ASSERT_NE(formatBoardDate(early), formatBoardDate(late));
        const QImage base = card(0);
        const auto [titleTop, titleBottom] = rowsThatDiffer(base, card(1));
        const auto [dateTop, dateBottom] = rowsThatDiffer(base, card(2));
        ASSERT_GE(titleBottom, 0);
        ASSERT_GE(dateBottom, 0);
        EXPECT_GT(titleBottom - titleTop, 26) << "the title takes two lines";
        EXPECT_LT(titleBottom, dateTop) << "the title's letters end above the date's";
        const BoardCardLayout l = layoutOf(0);
        EXPECT_GE(titleTop, l.thumbnail.bottom()) << "below the thumbnail";
        EXPECT_LE(dateBottom, l.card.bottom()) << "inside the card";
        test::keepPicture(*view_,
                          QStringLiteral("board-card-title-") + QString::fromLatin1(language.code));
    }
}

bool isRedInk(QRgb c) {
    return qRed(c) - qGreen(c) > 80 && qRed(c) - qBlue(c) > 60;
}

// Whether `c` is `colour` give or take `tolerance` in each channel.
bool closeTo(QRgb c, QRgb colour, int tolerance) {
    return std::abs(qRed(c) - qRed(colour)) <= tolerance &&
           std::abs(qGreen(c) - qGreen(colour)) <= tolerance &&
           std::abs(qBlue(c) - qBlue(colour)) <= tolerance;
}

// The bounds of the pixels of `area` that `is` picks; null when none.
template <typename Pick>
QRect boundsOf(const QImage& image, const QRectF& area, Pick is) {
    QRect bounds;
    const QRect within = area.toAlignedRect().intersected(image.rect());
    for (int y = within.top(); y <= within.bottom(); ++y) {
        for (int x = within.left(); x <= within.right(); ++x) {
            if (is(image.pixel(x, y))) {
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    return bounds;
}

// A card whose cloud copy needs the user says so in a band between its thumbnail and its
// title: an amber mark on the leading side, the lines beside it, cut to the card. The title
// and the date draw as on the same card without a notice, and the page still shows whole,
// smaller, above the band.
TEST_F(BoardCardTest, ACardSaysWhatItsCloudCopyNeedsBetweenItsPageAndItsTitle) {
    // A page with red lines along its top and its foot.
    auto top = test::line(QStringLiteral("top"), QPointF(0, 0), QPointF(1000, 0), 30);
    auto foot = test::line(QStringLiteral("foot"), QPointF(0, 600), QPointF(1000, 600), 30);
    top->color = foot->color = 0xFFD32F2F;
    const std::optional<QByteArray> png = renderThumbnail({}, {}, kCreamPaper, {top, foot});
    ASSERT_TRUE(png);
    struct Size {
        const char* name;
        int lines;
    };
    // The widest tiles have room for two lines; the usual ones for one.
    const Size sizes[] = {{"usual tiles", 1}, {"the widest tiles", 2}};
    for (const Language& language : kLanguages) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(language.code) + ", " + size.name);
            BoardLibraryEntry plain = entryOf("plain", language.title, 1'700'000'000'000'000);
            plain.thumbnail = *png;
            plain.onDevice = plain.inCloud = true;
            BoardLibraryEntry noticed = plain;
            noticed.id = QStringLiteral("noticed");
            noticed.cloudConflict = true;
            noticed.conflictCopyTitle = QString::fromUtf8(language.otherTitle);
            noticed.picturesOnDevice = 2;
            show(language, {plain, noticed});
            if (size.lines == 2) {
                // Four columns of the widest tiles: the grid's margins and gaps around them,
                // and the room it keeps for a scroll bar.
                const int scrollBar =
                    view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_.get());
                view_->resize(4 * BoardGridGeometry::maxTileWidth + 3 * BoardGridGeometry::gap +
                                  2 * BoardGridGeometry::margin + 2 + scrollBar,
                              700);
                QApplication::processEvents();
                ASSERT_EQ(view_->tileRect(1).width(),
                          BoardGridGeometry::maxTileWidth + BoardGridGeometry::gap);
            }
            const QString notice = boardCloudNoticeText(noticed);
            ASSERT_TRUE(notice.contains(u'\n')) << "two things said";
            const BoardGridModel& model = view_->gridModel();
            EXPECT_TRUE(model.data(model.index(1), Qt::ToolTipRole).toString().endsWith(notice));
            EXPECT_EQ(model.data(model.index(1), Qt::AccessibleDescriptionRole).toString(), notice);
            EXPECT_EQ(model.data(model.index(0), Qt::AccessibleDescriptionRole).toString(),
                      QString());

            const QImage before = card(0);
            const QImage image = card(1);
            const BoardCardLayout was = layoutOf(0);
            const BoardCardLayout l = layoutOf(1);
            EXPECT_TRUE(was.notice.isEmpty());
            ASSERT_FALSE(l.notice.isEmpty());
            EXPECT_EQ(l.noticeLines, size.lines);
            const bool rtl = language.direction == Qt::RightToLeft;

            // The mark, on the leading side.
            const QRect mark =
                boundsOf(image, l.notice, [](QRgb c) { return closeTo(c, chrome::amber, 24); });
            ASSERT_FALSE(mark.isNull()) << "an amber mark";
            const qreal leadingQuarter = l.notice.width() / 4;
            if (rtl) {
                EXPECT_GT(mark.left(), l.notice.right() - leadingQuarter);
            } else {
                EXPECT_LT(mark.right(), l.notice.left() + leadingQuarter);
            }
            const QRect bang = boundsOf(image, mark, [](QRgb c) { return qGray(c) > 235; });
            EXPECT_FALSE(bang.isNull()) << "a white \"!\" inside it";

            // The lines beside it, from the mark on, within the card's margins.
            QRectF beside = l.notice;
            if (rtl) {
                beside.setRight(mark.left() - 1);
            } else {
                beside.setLeft(mark.right() + 1);
            }
            const QRect text = boundsOf(image, beside, [](QRgb c) { return qGray(c) < 170; });
            ASSERT_FALSE(text.isNull()) << "the notice's letters";
            EXPECT_GE(text.left(), l.card.left() + 6);
            EXPECT_LE(text.right(), l.card.right() - 6);
            EXPECT_LT(rtl ? mark.left() - text.right() : text.left() - mark.right(), 12)
                << "starting beside the mark";
            if (size.lines == 2) {
                EXPECT_GT(text.height(), 22) << "on two lines";
            } else {
                EXPECT_LT(text.height(), 20) << "on one line";
            }

            // The page, whole and smaller, above the band.
            const QRect red = boundsOf(image, l.thumbnail, isRedInk);
            ASSERT_FALSE(red.isNull());
            EXPECT_LT(red.top(), l.thumbnail.top() + l.thumbnail.height() / 3);
            EXPECT_GT(red.bottom(), l.thumbnail.top() + 2 * l.thumbnail.height() / 3);
            EXPECT_LT(red.bottom(), l.notice.top());
            EXPECT_TRUE(boundsOf(image, l.notice, isRedInk).isNull());

            // From the band's foot down, the card is the one without a notice.
            int differing = 0;
            for (int y = int(l.notice.bottom()) + 1; y < int(l.card.bottom()); ++y) {
                for (int x = int(l.card.left()) + 2; x < int(l.card.right()) - 2; ++x) {
                    differing += before.pixel(x, y) != image.pixel(x, y) ? 1 : 0;
                }
            }
            EXPECT_EQ(differing, 0) << "the title and the date as they were";
            EXPECT_LT(l.notice.bottom(), was.title.top());
            test::keepPicture(*view_, QStringLiteral("board-card-notice-%1-%2")
                                          .arg(QString::fromLatin1(language.code))
                                          .arg(size.lines));
        }
    }
}

// Thin ink on a card is a line, not dashes: the card shows its thumbnail at about a quarter of
// its size, and every column the ink crosses keeps some of it.
TEST_F(BoardCardTest, AThinStrokeOnACardIsDrawnWithoutGaps) {
    const StrokePtr diagonal =
        test::line(QStringLiteral("d"), QPointF(0, 0), QPointF(1000, 600), 6);
    const std::optional<QByteArray> png = renderThumbnail({}, {}, 0xFFFFFFFF, {diagonal});
    ASSERT_TRUE(png);
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        const QImage image = cardWithThumbnail(language, png);
        const QRectF band = layoutOf(0).thumbnail;
        // The picture is fitted whole in the band; in each of its columns, the darkest pixel.
        const double shown =
            std::min(band.width() / thumbnailWidth, band.height() / thumbnailHeight);
        const double half = thumbnailWidth * shown / 2;
        QList<int> darkest;
        for (int x = int(band.center().x() - half) + 2; x < int(band.center().x() + half) - 2;
             ++x) {
            int dark = 255;
            for (int y = int(band.top()) + 2; y < int(band.bottom()) - 2; ++y) {
                dark = std::min(dark, qGray(image.pixel(x, y)));
            }
            darkest.append(dark);
        }
        const auto first =
            std::find_if(darkest.begin(), darkest.end(), [](int g) { return g < 160; });
        const auto last =
            std::find_if(darkest.rbegin(), darkest.rend(), [](int g) { return g < 160; });
        ASSERT_NE(first, darkest.end()) << "the ink shows";
        const qsizetype from = first - darkest.begin(), to = darkest.rend() - last - 1;
        EXPECT_GT(to - from, half) << "across the picture";
        for (qsizetype i = from; i <= to; ++i) {
            EXPECT_LT(darkest[i], 160) << "a gap at column " << i;
        }
        test::keepPicture(
            *view_, QStringLiteral("board-card-thin-ink-") + QString::fromLatin1(language.code));
    }
}

// A card over the real session and stores: what the board shows on its first page, the paper
// changed while another page is open included, is what its card shows.
class BoardCardOfASessionTest : public BoardCardTest, protected test::EditorOnManualTime {
protected:
    ~BoardCardOfASessionTest() override {
        session_->disposeBoardSession();
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }
    // The card of the board as the store keeps it now.
    QImage storedCard(const Language& language) {
        return cardWithThumbnail(language, runSync(local_.readThumbnail(QStringLiteral("b1"))));
    }

    QTemporaryDir data_;
    SecureStorage secrets_{
        test::testSecureStorageService() + QStringLiteral("-card-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    LocalLibrary local_{cipher_, [this] { return data_.path(); }};
    std::shared_ptr<BoardSession> session_ =
        BoardSession::create(sharedController_, local_.boards(), local_.assets(),
                             QStringLiteral("b1"), {}, clock_, timers_);
};

TEST_F(BoardCardOfASessionTest, APaperChangedOnAnotherPageShowsOnTheCard) {
    constexpr Argb kDarkPaper = 0xFF263238;
    runSync(session_->loadBoardSession());
    test::commitStroke(controller_,
                       test::line(QStringLiteral("s"), QPointF(0, 0), QPointF(400, 0), 8));
    ASSERT_TRUE(runSync(session_->autosaveLoop()));
    controller_.addPageAfterCurrent();
    controller_.addPageAfterCurrent();
    ASSERT_EQ(controller_.currentPageIndex(), 2);
    controller_.setPaperColor(kDarkPaper);
    ASSERT_TRUE(runSync(session_->autosaveLoop()));

    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        const QImage image = storedCard(language);
        const QRectF band = layoutOf(0).thumbnail;
        for (const QPointF at : {QPointF(band.left() + 4, band.center().y()),
                                 QPointF(band.center().x(), band.top() + 4),
                                 QPointF(band.right() - 4, band.bottom() - 4)}) {
            const QRgb c = image.pixel(at.toPoint());
            EXPECT_LE(std::abs(qRed(c) - qRed(kDarkPaper)) +
                          std::abs(qGreen(c) - qGreen(kDarkPaper)) +
                          std::abs(qBlue(c) - qBlue(kDarkPaper)),
                      6)
                << "the new paper at " << at.x() << "," << at.y();
        }
    }
}

}  // namespace
}  // namespace velnor
