// The two legal documents, their sheet and the consent screen, over real files.
#include "library/consent_screen.h"
#include "library/policy_documents.h"

#include "platform/secure_storage.h"
#include "store/asset_store.h"
#include "store/board_cipher.h"

#include "base/translation.h"
#include "cloud/elided_text_label.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace velnor {
namespace {

#ifdef Q_OS_WIN
// The heading expected on the build's own platform. Anything that is not Windows takes the Linux
// heading, so both tests and sheets on such a system must agree on that text.
const QString kAppendix = QStringLiteral("ملحق خاص بمنصتك (Windows)");
#else
const QString kAppendix = QStringLiteral("ملحق خاص بمنصتك (Linux)");
#endif

// One character between U+0600 and U+06FF is enough, so text mixing Arabic with Latin names
// passes. Empty text gives false.
bool hasArabicLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0600 && c.unicode() <= 0x06FF; });
}

using test::contrast;

// Of a drawn stadium-shaped button: the colour covering most of its middle, and the
// contrast of its label, the colour standing out most there, against that.
struct ButtonColours {
    // Stays an invalid colour if the image is too small for any pixel to be counted.
    QColor fill;
    double labelContrast = 1;
};

// Counts the pixels by colour, takes the commonest as the fill, then looks for the colour that
// contrasts most with it. The second pass must wait for the first, since the fill is not known
// until every count has been compared.
ButtonColours buttonColours(const QImage& image) {
    // The round ends are half the height wide. Leaving them out, along with three rows at the top
    // and bottom, keeps the page and the border from being counted: an image of 200 by 48 is read
    // from x 24 to 175 and y 3 to 44.
    const int cap = image.height() / 2;
    QHash<QRgb, int> counts;
    for (int y = 3; y < image.height() - 3; ++y) {
        for (int x = cap; x < image.width() - cap; ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    ButtonColours seen;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            seen.fill = QColor::fromRgba(it.key());
        }
    }
    // The label is thin and its edges are blended with the fill, so its pixels are found by
    // contrast and not by number. Blended shades lie between the two colours and lose to the full
    // label colour.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        seen.labelContrast =
            std::max(seen.labelContrast, contrast(QColor::fromRgba(it.key()), seen.fill));
    }
    return seen;
}

TEST(PolicyDocuments, TheShippedDraftHasBothDocumentsInArabicAndTheirOwnAppendix) {
    EXPECT_TRUE(policyDocumentsAreDraft()) << "the interim wording says so in its data";
    const PolicyDocument& privacy = privacyPolicyDocument();
    const PolicyDocument& terms = termsOfUseDocument();
    EXPECT_EQ(privacy.titleAr, u"سياسة الخصوصية"_qs);
    EXPECT_EQ(privacy.titleEn, u"Privacy Policy"_qs);
    EXPECT_EQ(terms.titleAr, u"شروط الاستخدام"_qs);
    EXPECT_EQ(terms.titleEn, u"Terms of Use"_qs);
    for (const PolicyDocument* document : {&privacy, &terms}) {
        SCOPED_TRACE(document->id.toStdString());
        // Asserted, not expected, because last() further down needs a section to exist.
        ASSERT_GE(document->sections.size(), 3);
        for (const PolicySection& section : document->sections) {
            EXPECT_TRUE(hasArabicLetter(section.heading));
            ASSERT_FALSE(section.paragraphs.isEmpty()) << section.heading.toStdString();
            for (const QString& paragraph : section.paragraphs) {
                EXPECT_TRUE(hasArabicLetter(paragraph));
                EXPECT_FALSE(paragraph.contains(u"lorem", Qt::CaseInsensitive));
            }
        }
        // Joining the paragraphs lets the phrase stand in any of the last section's paragraphs.
        EXPECT_NE(document->sections.last().paragraphs.join(u' ').indexOf(u"نص مبدئي"), -1)
            << "the closing note marks the draft";
    }

    struct Case {
        const char* name;
        PolicyDocument document;
        int paragraphs;
        const char16_t* mentions;
    };
    // A copy of the terms under an id that is neither document's. It must get the same appendix as
    // the terms, which pins down what an unknown id falls back to.
    PolicyDocument other = terms;
    other.id = QStringLiteral("other");
    const Case cases[] = {
        {"privacy", privacy, 4, u"5 دقائق"},
        {"terms", terms, 2, u"المسؤول"},
        {"any other document", other, 2, u"المسؤول"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The appendix goes into a returned copy. The last check of the loop proves that the
        // document passed in did not grow, as otherwise each opening of the sheet would add
        // another appendix.
        const PolicyDocument shown = withPlatformAppendix(c.document);
        ASSERT_EQ(shown.sections.size(), c.document.sections.size() + 1);
        EXPECT_EQ(shown.sections.last().heading, kAppendix);
        EXPECT_EQ(shown.sections.last().paragraphs.size(), c.paragraphs);
        EXPECT_NE(
            shown.sections.last().paragraphs.join(u' ').indexOf(QString::fromUtf16(c.mentions)),
            -1);
        EXPECT_NE(c.document.sections.last().heading, kAppendix) << "the document itself is kept";
    }
}

// Section 1 tells how each kind of file lies in the data folder; the store's real files
// say which are sealed.
TEST(PolicyDocuments, TheFirstSectionSaysWhatIsStoredEncryptedAndWhatIsStoredPlain) {
    // Declared before the store, whose callback holds a reference to it, so that the folder
    // outlives the store.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // The suffix gives this test a service name of its own in the secure storage.
    SecureStorage secrets{test::testSecureStorageService() + QStringLiteral("-policy")};
    BoardCipher cipher{secrets, qtTimerSource(), BoardCipher::Options{}};
    AssetStore assets{QStringLiteral("Velnor"), cipher, [&data] { return data.path(); }};
    // Writes through the store but reads the file directly, past any decryption. The result is
    // true only if the original bytes stand in the file unbroken, so a sealed file gives false.
    const auto storedPlain = [&](const QString& name, const QByteArray& bytes) {
        runSync(assets.writeAsset(name, bytes));
        QFile file(assets.assetFile(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll().contains(bytes);
    };
    // A real PNG, encoded in memory, so that the store is handed a picture with true picture
    // bytes.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray picture;
    QBuffer buffer(&picture);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && red.save(&buffer, "PNG"));
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n% a small body that must read as it is\n");
    const QString plainWords = QStringLiteral("دون تشفير");

    // The plain flags of the first two rows are measured: building the array writes the files and
    // reads them back. The row for recordings is a fixed value, as recordings do not go through
    // this store.
    const struct {
        const char* name;
        const char16_t* word;  // the first paragraph of section 1 naming it speaks of it
        bool plain;
    } rows[] = {
        {"pictures", u"الصور", storedPlain(QStringLiteral("1.png"), picture)},
        {"PDF files", u"PDF", storedPlain(QStringLiteral("2.pdf"), pdf)},
        // The recorder writes ordinary .m4a files beside the board's index.
        {"voice recordings", u"التسجيلات الصوتية", true},
    };
    // These two pin the store's behaviour first. If sealing changes for either kind, the test
    // stops here and not at a confusing mismatch with the wording.
    ASSERT_FALSE(rows[0].plain) << "pictures are sealed";
    ASSERT_TRUE(rows[1].plain) << "PDF files stay readable for the PDF engine";
    const PolicySection& first = privacyPolicyDocument().sections.first();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString word = QString::fromUtf16(row.word);
        // Only the first paragraph naming the word is judged, so a later mention does not count.
        // In the privacy text that paragraph has to carry the statement about encryption itself.
        const auto it = std::find_if(first.paragraphs.begin(), first.paragraphs.end(),
                                     [&](const QString& p) { return p.contains(word); });
        ASSERT_NE(it, first.paragraphs.end()) << "section 1 does not name them";
        // Each phrase must be there exactly when it is true. For pictures, plain is false, so the
        // paragraph must lack the words for unencrypted and contain the word for encrypted; for
        // PDF files it is the other way round.
        EXPECT_EQ(it->contains(plainWords), row.plain) << it->toStdString();
        EXPECT_EQ(it->contains(QStringLiteral("مشفّرة")), !row.plain) << it->toStdString();
    }
}

TEST(PolicyDocuments, EachPlatformHasAnAppendixTrueForIt) {
    const struct {
        const char* name;
        PolicyPlatform platform;
        const char16_t* heading;
        QStringList privacySays;
        QStringList termsSay;
        // Phrases that would be untrue on this platform; they may appear in neither the privacy
        // nor the terms appendix.
        QStringList neverSaid;
    } cases[] = {
        {"Windows",
         PolicyPlatform::windows,
         u"ملحق خاص بمنصتك (Windows)",
         {u"مجلد بيانات التطبيق المحلي"_qs, u"خارج مجلد المستندات"_qs},
         {u"غير موقّع"_qs},
         {u"LibreOffice"_qs, u"Linux"_qs}},
        // Without LOCALAPPDATA the data folder is made inside the Documents folder.
        {"Linux",
         PolicyPlatform::linuxSystem,
         u"ملحق خاص بمنصتك (Linux)",
         {u"داخل مجلد المستندات"_qs},
         {u"LibreOffice"_qs},
         {u"خارج مجلد المستندات"_qs, u"Windows"_qs, u"مجلد بيانات التطبيق"_qs,
          u"برنامج التثبيت"_qs}},
    };
    // The platform is passed in, so both appendices are checked on whichever system the tests run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PolicySection& privacy = platformAppendix(privacyPolicyDocument(), c.platform);
        const PolicySection& terms = platformAppendix(termsOfUseDocument(), c.platform);
        EXPECT_EQ(privacy.heading, QString::fromUtf16(c.heading));
        EXPECT_EQ(terms.heading, QString::fromUtf16(c.heading));
        const QString privacyText = privacy.paragraphs.join(u' ');
        const QString termsText = terms.paragraphs.join(u' ');
        for (const QString& said : c.privacySays) {
            EXPECT_TRUE(privacyText.contains(said)) << said.toStdString();
        }
        for (const QString& said : c.termsSay) {
            EXPECT_TRUE(termsText.contains(said)) << said.toStdString();
        }
        for (const QString& never : c.neverSaid) {
            EXPECT_FALSE(privacyText.contains(never) || termsText.contains(never))
                << never.toStdString();
        }
        // Both platforms must keep these two statements, whatever else differs between their
        // texts.
        EXPECT_TRUE(privacyText.contains(u"5 دقائق"));
        EXPECT_TRUE(termsText.contains(u"المسؤول"));
    }
#ifdef Q_OS_WIN
    EXPECT_EQ(thisPolicyPlatform(), PolicyPlatform::windows);
#else
    EXPECT_EQ(thisPolicyPlatform(), PolicyPlatform::linuxSystem);
    EXPECT_EQ(withPlatformAppendix(privacyPolicyDocument()).sections.last().heading,
              u"ملحق خاص بمنصتك (Linux)"_qs);
    // What the Linux appendix says of the folder is where the program puts it.
    const test::ScopedEnv noLocalAppData("LOCALAPPDATA", std::nullopt);
    // With the variable unset the program must report no local data folder at all, not an empty
    // path. That is the case the Linux wording about the Documents folder describes.
    EXPECT_EQ(currentDataRootLocations().localAppData, std::nullopt);
#endif
}

// Gives each test an Arabic interface, a visible window and a data folder of its own. The language
// and the data folder cache are shared by the whole process, so they are reset both before and
// after a test.
class PolicyAndConsentTest : public ::testing::Test {
protected:
    PolicyAndConsentTest() {
        // The members are built before this body runs, so LOCALAPPDATA already points to the
        // temporary folder. The reset drops a folder remembered from an earlier test.
        resetAppDataDirCache();
        installLanguageScope();
        uiLanguage().setValue(QStringLiteral("ar"));
        // The height of 1000 makes shares easy to read in pixels: 85 % is 850. Changing it breaks
        // the expected sheet heights.
        window_.resize(800, 1000);
        window_.show();
    }
    ~PolicyAndConsentTest() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        resetAppDataDirCache();
    }
    // The policy sheet that is open over the window, or null.
    PolicySheet* openSheet() const { return test::shownInModal<PolicySheet>(window_); }
    // Adds each comparison as 0 or 1, so a doubled appendix shows as 2 and a missing one as 0.
    int headingsShowing(const PolicySheet& sheet, const QString& text) const {
        int count = 0;
        for (QLabel* label : sheet.findChildren<QLabel*>(u"heading"_qs)) {
            count += label->text() == text;
        }
        return count;
    }
    // Closes the sheet and has it really deleted before returning. Processing events alone leaves
    // deferred deletions waiting, so they are sent explicitly; otherwise an old sheet could still
    // hang under the window when the next one is looked for. The pointer must not be used
    // afterwards.
    void closeSheet(PolicySheet* sheet) {
        closeModal(sheet);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString accessFile() const { return data_.path() + u"/Velnor/access.json"_qs; }

    // The order of these members matters. The folder must exist before its path goes into the
    // variable, and on the way out the window goes first and the folder last.
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    QWidget window_;
};

TEST_F(PolicyAndConsentTest, TheSheetShowsTheDocumentRightToLeftWithItsAppendixOnce) {
    // The second round catches an appendix that was added to the shared document instead of to a
    // copy.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The task stands for the open sheet and becomes ready only when it is closed, which the
        // last line of the round checks.
        auto task = showPolicySheet(&window_, privacyPolicyDocument());
        PolicySheet* sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        QApplication::processEvents();
        EXPECT_EQ(headingsShowing(*sheet, kAppendix), 1) << "opened twice, shown once";
        EXPECT_EQ(sheet->document().sections.size(), privacyPolicyDocument().sections.size() + 1);
        EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
        auto* title = sheet->findChild<QLabel*>(u"title"_qs);
        EXPECT_EQ(title->text(), u"سياسة الخصوصية"_qs);
        EXPECT_EQ(title->font().pixelSize(), 18);
        EXPECT_TRUE(title->font().bold());
        EXPECT_EQ(sheet->findChild<QLabel*>(u"lastUpdated"_qs)->text(),
                  u"آخر تحديث: 07-10-2026"_qs);
        EXPECT_FALSE(sheet->arabicOnlyNote()->isVisible()) << "no note in Arabic";
        const auto headings = sheet->findChildren<QLabel*>(u"heading"_qs);
        ASSERT_FALSE(headings.isEmpty());
        EXPECT_EQ(headings.first()->font().pixelSize(), 14);
        EXPECT_TRUE(headings.first()->font().bold());
        const auto paragraphs = sheet->findChildren<ElidedTextLabel*>(u"paragraph"_qs);
        ASSERT_FALSE(paragraphs.isEmpty());
        EXPECT_EQ(paragraphs.first()->font().pixelSize(), 13);

        // 85 % of the window at first; the handle drags it between 50 % and 95 %.
        ModalOverlay* overlay = ModalOverlay::of(sheet);
        EXPECT_EQ(overlay->kind(), ModalKind::sheet);
        EXPECT_NEAR(overlay->panel()->height(), 850, 2);
        QWidget* handle = sheet->handle();
        // The drag goes up 300 pixels, from y 10 to y -290. In a window 1000 high that is 30 %,
        // and 85 + 30 = 115 %, well past the limit, so the share must stop at the largest allowed.
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(handle, QPoint(10, -290));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(10, -290));
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(sheet->share(), PolicySheet::largestShare);
        EXPECT_NEAR(overlay->panel()->height(), 950, 2);
        // Set far below the limit from code, the share is clamped just as a drag is: 0.1 becomes
        // the smallest share, and the panel is 500 high.
        sheet->setShare(0.1);
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(sheet->share(), PolicySheet::smallestShare);
        EXPECT_NEAR(overlay->panel()->height(), 500, 2);
        closeSheet(sheet);
        EXPECT_TRUE(task.isReady());
    }
}

TEST_F(PolicyAndConsentTest, EachTextOfTheSheetIsLaidOutInItsOwnDirectionInBothLanguages) {
    struct Case {
        const char16_t* heading;
        const char16_t* paragraph;  // ends in a full stop
        Qt::LayoutDirection direction;
    };
    // The second paragraph is Arabic but ends in Latin words. If it were laid out from left to
    // right, its full stop would land at the right, after the Latin name, so this row tells the
    // paragraph's own direction from that of its last word.
    const Case cases[] = {
        {u"1. ما يُحفظ", u"تبقى سبوراتك على جهازك.", Qt::RightToLeft},
        {u"2. النسخ", u"يرفع فيلنور نسخة إلى Google Drive.", Qt::RightToLeft},
        {u"Latin", u"Boards stay on this device.", Qt::LeftToRight},
    };
    // The same document with and without the full stops: where the two pictures differ is
    // where each stop is drawn.
    auto document = [&cases](bool stops) {
        PolicyDocument made{u"privacy"_qs, u"سياسة الخصوصية"_qs, u"Privacy Policy"_qs, {}};
        for (const Case& c : cases) {
            QString paragraph = QString::fromUtf16(c.paragraph);
            if (!stops) {
                paragraph.chop(1);
            }
            made.sections.append({QString::fromUtf16(c.heading), {paragraph}});
        }
        return made;
    };
    auto place = [this](const QWidget* widget) { return test::placeIn(window_, *widget); };
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        // Indexed by the bool of the loop below: pictures[1] has the stops and pictures[0] lacks
        // them.
        QImage pictures[2];
        QList<QRect> paragraphs;
        QList<QRect> headings;
        for (const bool stops : {true, false}) {
            auto task = showPolicySheet(&window_, document(stops));
            PolicySheet* sheet = openSheet();
            ASSERT_NE(sheet, nullptr);
            pictures[stops] = test::drawnImage(window_);
            // Both rounds fill these lists, and those of the second round, without stops, remain.
            // They match pictures[0], in which the words and headings are measured.
            paragraphs.clear();
            headings.clear();
            for (const QWidget* label : sheet->findChildren<ElidedTextLabel*>(u"paragraph"_qs)) {
                paragraphs.append(place(label));
            }
            for (const QWidget* label : sheet->findChildren<QLabel*>(u"heading"_qs)) {
                headings.append(place(label));
            }
            // The Arabic title in every UI language, drawn from the sheet's right.
            auto* title = sheet->findChild<QLabel*>(u"title"_qs);
            EXPECT_EQ(title->text(), u"سياسة الخصوصية"_qs);
            const QRect titleBox = place(title);
            // The corner pixel of the title's box serves as the paper colour, and the ink is
            // whatever differs from it inside the box. Ink within 3 pixels of the right edge shows
            // that the title starts there.
            const QRect titleInk = test::inkBounds(
                pictures[stops], pictures[stops].pixelColor(titleBox.topLeft()), titleBox);
            ASSERT_FALSE(titleInk.isNull());
            EXPECT_GE(titleInk.right(), titleBox.right() - 3);
            if (stops) {
                test::keepPicture(window_, QStringLiteral("policy-directions-%1").arg(language));
            }
            closeSheet(sheet);
        }
        // The sheet adds the platform appendix, so there may be more paragraphs than cases. The
        // cases come first, which is why the same index serves both lists.
        ASSERT_GE(paragraphs.size(), int(std::size(cases)));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(QString::fromUtf16(c.paragraph).toStdString());
            const QRect box = paragraphs[int(i)];
            const QColor paper = pictures[0].pixelColor(box.topLeft());
            const QRect words = test::inkBounds(pictures[0], paper, box);
            const QRect heading = test::inkBounds(pictures[0], paper, headings[int(i)]);
            // The stop: what the picture with stops has that the one without lacks.
            QRect stop;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x) {
                    // The threshold of 1.5 passes over slight differences in the smoothing of
                    // letter edges.
                    if (test::contrast(pictures[1].pixelColor(x, y), pictures[0].pixelColor(x, y)) >
                        1.5) {
                        stop |= QRect(x, y, 1, 1);
                    }
                }
            }
            ASSERT_FALSE(words.isNull());
            ASSERT_FALSE(heading.isNull());
            ASSERT_FALSE(stop.isNull());
            // A wide difference would mean that the words themselves had moved between the two
            // pictures, and the position of the stop would then prove nothing.
            EXPECT_LT(stop.width(), 8) << "only the stop differs";
            if (c.direction == Qt::RightToLeft) {
                EXPECT_GE(words.right(), box.right() - 3) << "aligned to its start, the right";
                EXPECT_LT(stop.right(), words.left()) << "the stop ends the line at its left";
                EXPECT_NEAR(heading.right(), words.right(), 3) << "the heading aligns with it";
            } else {
                EXPECT_LE(words.left(), box.left() + 3) << "aligned to its start, the left";
                EXPECT_GT(stop.left(), words.right()) << "the stop ends the line at its right";
                EXPECT_NEAR(heading.left(), words.left(), 3) << "the heading aligns with it";
            }
        }
    }
}

TEST_F(PolicyAndConsentTest, OnlyWhileTheBoxIsCheckedCanTheUserAgreeAndTheNextStartGoesPast) {
    AccessStore access;
    access.loadAccessState(0);
    // Counts the store's change signals; the ticks and the blocked click must add none, so that
    // one acceptance gives exactly 1.
    int told = 0;
    QObject::connect(&access, &Notifier::changed, [&told] { ++told; });
    ConsentScreen screen(access);
    // The screen lives on the stack and is destroyed before the window, so it leaves its parent in
    // time and is not deleted twice. A widget is hidden when it gets a new parent, hence show()
    // afterwards.
    screen.setParent(&window_);
    screen.setGeometry(window_.rect());
    screen.show();
    EXPECT_FALSE(screen.agreed());
    EXPECT_FALSE(screen.agreeButton()->isEnabled());
    // Qt ignores click() on a disabled button, so nothing may be accepted here.
    screen.agreeButton()->click();
    EXPECT_EQ(access.acceptedVersion(), 0);
    screen.agreeBox()->click();
    EXPECT_TRUE(screen.agreed());
    EXPECT_TRUE(screen.agreeButton()->isEnabled());
    screen.agreeBox()->click();
    EXPECT_FALSE(screen.agreeButton()->isEnabled()) << "unchecked again";
    // The third click leaves the box ticked, ready for the agreement below.
    screen.agreeBox()->click();
    EXPECT_EQ(screen.findChild<QWidget*>(u"consentColumn"_qs)->maximumWidth(), 520);
    EXPECT_EQ(screen.agreeButton()->text(), u"موافق ومتابعة"_qs);
    EXPECT_EQ(screen.declineButton()->text(), u"لا أوافق"_qs);
    test::keepPicture(window_, u"consent-ar"_qs);

    screen.agreeButton()->click();
    // The number is written out here and in the check of the file, while the last check uses
    // currentTermsVersion. Raising the version of the terms means changing both numbers.
    EXPECT_EQ(access.acceptedVersion(), 7);
    EXPECT_EQ(told, 1);
    const QJsonObject stored = QJsonDocument::fromJson(test::readFile(accessFile())).object();
    EXPECT_EQ(stored.value(u"acceptedVersion").toInt(), 7)
        << test::readFile(accessFile()).toStdString();

    // The next start reads the file and goes straight past the consent.
    AccessStore next;
    next.loadAccessState(0);
    EXPECT_EQ(next.acceptedVersion(), AccessStore::currentTermsVersion);
}

TEST_F(PolicyAndConsentTest, TheAgreeButtonLooksDisabledUntilTheBoxIsTicked) {
    AccessStore access;
    access.loadAccessState(0);
    ConsentScreen screen(access);
    screen.setParent(&window_);
    screen.setGeometry(window_.rect());
    screen.show();
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        ASSERT_FALSE(screen.agreeButton()->isEnabled());
        test::keepPicture(window_, QStringLiteral("consent-not-ticked-%1").arg(language));
        // Measured in the window's picture, with the page around the button.
        QPushButton* agree = screen.agreeButton();
        // The button's box in window coordinates. It is used for both pictures, so the button has
        // to stay in place when the box is ticked.
        const QRect place(agree->mapTo(&window_, QPoint(0, 0)), agree->size());
        const QImage page = test::drawnImage(window_);
        const ButtonColours before = buttonColours(page.copy(place));
        screen.agreeBox()->click();
        ASSERT_TRUE(agree->isEnabled());
        const ButtonColours after = buttonColours(test::drawnImage(window_).copy(place));
        // One pixel in from the corner of the button's box is still outside its rounded end, so
        // this is the page and not the button.
        const QColor pageColour = page.pixelColor(place.topLeft() + QPoint(1, 1));

        // Untouchable, it is a pale grey near the page with a faint label; once it can be
        // used, the vivid primary with a clear label.
        EXPECT_LT(before.fill.hsvSaturationF(), 0.1) << before.fill.name().toStdString();
        EXPECT_LT(contrast(before.fill, pageColour), 1.4) << before.fill.name().toStdString();
        EXPECT_LT(before.labelContrast, 3.0);
        EXPECT_EQ(after.fill.rgb(), currentTheme().primary.rgb());
        EXPECT_GT(contrast(after.fill, pageColour), 3.0);
        EXPECT_GT(after.labelContrast, 4.0);
        // Guards the difference as well as the two limits: with a label contrast of 4.5 once
        // enabled, the disabled one must be below 3.0.
        EXPECT_LT(before.labelContrast, after.labelContrast / 1.5);
        // Unticks the box again, since the next language begins by asserting that the button is
        // disabled.
        screen.agreeBox()->click();
    }
}

TEST_F(PolicyAndConsentTest, InEnglishTheConsentIsEnglishButTheDocumentsStayArabic) {
    AccessStore access;
    access.loadAccessState(0);
    ConsentScreen screen(access);
    screen.setParent(&window_);
    screen.setGeometry(window_.rect());
    screen.show();
    // Looks the property up afresh at each call, so it can be asked before and after the language
    // switch. A property that was never set reads as false.
    auto arrowMirrored = [&screen] {
        return screen.privacyRow()->findChild<QLabel*>(u"arrow"_qs)->property("mirrored").toBool();
    };
    EXPECT_EQ(screen.layoutDirection(), Qt::RightToLeft);
    EXPECT_TRUE(arrowMirrored());
    screen.agreeBox()->click();

    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(screen.layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(arrowMirrored());
    EXPECT_TRUE(screen.agreed()) << "the box keeps its state across the switch";
    // Each text must equal its translation and hold no Arabic letter. The second check is needed
    // because a missing translation that fell back to the Arabic would satisfy the first.
    for (const auto& [shown, arabic] :
         {std::pair{screen.agreeButton()->text(), u"موافق ومتابعة"},
          std::pair{screen.declineButton()->text(), u"لا أوافق"},
          std::pair{screen.agreeBox()->text(),
                    u"قرأت سياسة الخصوصية وشروط الاستخدام وأوافق عليهما"},
          std::pair{screen.termsRow()->accessibleName(), u"شروط الاستخدام"}}) {
        EXPECT_EQ(shown, translate(arabic));
        EXPECT_FALSE(hasArabicLetter(shown)) << shown.toStdString();
    }
    test::keepPicture(window_, u"consent-en"_qs);

    screen.termsRow()->click();
    PolicySheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    QApplication::processEvents();
    EXPECT_EQ(sheet->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(sheet->findChild<QLabel*>(u"title"_qs)->text(), u"شروط الاستخدام"_qs);
    EXPECT_TRUE(sheet->arabicOnlyNote()->isVisible());
    EXPECT_EQ(sheet->arabicOnlyNote()->text(),
              u"The full legal text is available in Arabic only."_qs);
    // The sheet runs from right to left for the Arabic document, but this English note keeps its
    // own direction.
    EXPECT_EQ(sheet->arabicOnlyNote()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(headingsShowing(*sheet, kAppendix), 1);
    test::keepPicture(window_, u"policy-sheet-en"_qs);
    closeSheet(sheet);

    uiLanguage().setValue(QStringLiteral("ar"));
    screen.privacyRow()->click();
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    test::keepPicture(window_, u"policy-sheet-ar"_qs);
    closeSheet(sheet);
}

// Declining ends the program with exit code 0 and accepts nothing; run in a child process
// of this test program, which the parent test starts.
TEST(ConsentDecline, EndsTheProgramWithExitCodeZero) {
    // The same test plays both parts: with the variable set it is the child that declines, without
    // it the parent that starts the child and judges the result.
    if (qEnvironmentVariableIsSet("VELNOR_CONSENT_DECLINE_CHILD")) {
        // The data folder the parent gave; the test main has put its own in place.
        test::ScopedEnv folder("LOCALAPPDATA",
                               qEnvironmentVariable("VELNOR_CONSENT_DECLINE_CHILD"));
        resetAppDataDirCache();
        AccessStore access;
        access.loadAccessState(0);
        ConsentScreen screen(access);
        screen.show();
        // Queued so that the click comes once the event loop is running. A quit asked for before
        // exec() would have no loop to end, and the child would hang until the parent's time ran
        // out.
        QTimer::singleShot(0, &screen, [&screen] { screen.declineButton()->click(); });
        const int code = QApplication::exec();
        // _Exit flushes no streams and runs no destructors, so buffered output is written out
        // first.
        std::fflush(nullptr);
        // Leaves at once with the loop's own code, so that the test framework cannot replace it
        // with its own. Code 3 tells the parent that something was accepted although the user
        // declined.
        std::_Exit(access.acceptedVersion() == 0 ? code : 3);
    }
    QTemporaryDir data;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"VELNOR_CONSENT_DECLINE_CHILD"_qs, data.path());
    child.setProcessEnvironment(environment);
    // The filter keeps the child to this one test. It repeats the test's name, so renaming the
    // test means changing it here too, or the child would run no test and still exit with 0.
    child.start(QCoreApplication::applicationFilePath(),
                {u"--gtest_filter=ConsentDecline.EndsTheProgramWithExitCodeZero"_qs});
    ASSERT_TRUE(child.waitForFinished(60000)) << "the event loop ended";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QString file = data.path() + u"/Velnor/access.json"_qs;
    // Has to come before the next check: a missing file or key would also read as version 0 and
    // pass for a refusal.
    ASSERT_TRUE(QFileInfo::exists(file)) << "the child loaded the store there";
    EXPECT_EQ(
        QJsonDocument::fromJson(test::readFile(file)).object().value(u"acceptedVersion").toInt(), 0)
        << "nothing was accepted";
}

}  // namespace
}  // namespace velnor
