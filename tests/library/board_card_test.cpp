// The board cards of the home grid as drawn, with the program's style and fonts, in both
// directions.
#include "library/board_grid.h"

#include "base/translation.h"
#include "model/board_dates.h"
#include "render/thumbnail.h"
#include "support/program_look.h"
#include "support/strokes.h"
#include "support/test_pictures.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace velnor {
namespace {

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
        BoardLibraryEntry e = entryOf("b1", language.title, 1'700'000'000'000'000);
        e.thumbnail = *png;
        show(language, {e});
        const QImage image = card(0);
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

}  // namespace
}  // namespace velnor
