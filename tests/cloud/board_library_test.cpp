// Real encrypted boards in a temporary data folder, the real secret store of the test session
// and an in-memory provider.
#include "cloud/cloud_sync_service.h"

#include "base/iso_time.h"
#include "cloud/cloud_times.h"
#include "model/board_dates.h"
#include "store/app_data_dir.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::kHour;
using test::kT;
using test::runSync;
using namespace std::chrono_literals;

QString iso(std::int64_t micros) {
    return formatIsoUtc(micros);
}

// Input for save(). The defaults give a board of one page without notebook or section, so a test
// names just the fields its case turns on.
struct Board {
    QString id;
    QString title;
    std::int64_t modifiedAt;
    int pages = 1;
    QString notebook = {};
    QString section = {};
};

// What a card shows, in a form that prints well.
struct Card {
    QString id;
    QString title;
    std::optional<std::int64_t> modifiedAt;
    bool onDevice, inCloud, hasLocalChanges;
    int pageCount = 1;
    QString notebook = {};
    QString section = {};
    bool thumbnail = false;

    friend bool operator==(const Card&, const Card&) = default;
    friend void PrintTo(const Card& c, std::ostream* os) {
        *os << c.id.toStdString() << " \"" << c.title.toStdString()
            << "\" t=" << (c.modifiedAt ? std::to_string(*c.modifiedAt) : "-")
            << " device=" << c.onDevice << " cloud=" << c.inCloud
            << " changed=" << c.hasLocalChanges << " pages=" << c.pageCount << " ["
            << c.notebook.toStdString() << "/" << c.section.toStdString()
            << "] thumb=" << c.thumbnail;
    }
};

// Keeps the order of the entries, so comparing the result with an expected vector checks the
// sorting too. A thumbnail is reduced to whether it is there; a test that cares about its bytes
// compares them on the entry itself.
std::vector<Card> cardsOf(const QList<BoardLibraryEntry>& entries) {
    std::vector<Card> cards;
    for (const BoardLibraryEntry& e : entries) {
        cards.push_back(Card{e.id, e.title, e.modifiedAt, e.onDevice, e.inCloud, e.hasLocalChanges,
                             e.pageCount, e.notebook, e.section, e.thumbnail.has_value()});
    }
    return cards;
}

class BoardLibraryTest : public ::testing::Test {
protected:
    // Leaves the fake provider unregistered, so a test starts without a cloud until it calls
    // activate(). Its file list is emptied so that a listing holds just what the test puts there.
    BoardLibraryTest() {
        cloud_.clock = &clock_;
        sync_.setTimers(timers_);
        google_->files.clear();
    }
    // Held calls are released first, so that a load still suspended in the fake can end. The
    // cipher must be idle before its key goes; the removal matters because the secret store is the
    // session's real one and would keep the entry after the test.
    ~BoardLibraryTest() override {
        google_->releaseHeld();
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }

    void activate() {
        cloud_.clients.insert(QStringLiteral("google"), google_);
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }
    void save(const Board& b) {
        BoardDocument d;
        d.id = b.id;
        d.title = b.title;
        d.modifiedAt = b.modifiedAt;
        // Counts from 1 because a new document already has its first page: pages = 3 appends two.
        for (int i = 1; i < b.pages; ++i) {
            d.pages.append(BoardPage{});
        }
        d.notebook = b.notebook;
        d.section = b.section;
        runSync(local_.boards().saveBoard(d));
    }
    QString dataFile(const QString& name) const { return QDir(data_.path()).filePath(name); }
    void writeListing(const QByteArray& json) {
        test::writeFile(dataFile("cloud_listing.json"), json);
    }
    QByteArray listing() const { return test::readFile(dataFile("cloud_listing.json")); }

    QTemporaryDir data_;
    // The test's name is part of the service name, so tests of this fixture do not share a board
    // key, even when they run at the same time.
    SecureStorage secrets_{
        test::testSecureStorageService() + QStringLiteral("-library-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    // Members are declared in the order they depend on each other: the timers take the clock, the
    // cipher the secrets and timers, and the sync service the cloud and local library. Destruction
    // runs backwards, so a service goes before what it refers to. The clock starts 100 hours after
    // kT, later than the boards' own times, which reach kT + 10 hours.
    test::ManualClock clock_{kT + 100 * kHour};
    test::ManualTimerSource timers_{clock_};
    BoardCipher cipher_{secrets_, timers_, {}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_, [this] { return data_.path(); }};
    CloudSyncService sync_{cloud_, local_, [this] { return data_.path(); }};
    std::shared_ptr<test::FakeCloudClient> google_ = std::make_shared<test::FakeCloudClient>();
};

// The index alone decides here. An entry of either provider marks a board as in the cloud; b2's
// equal time means no local changes, b3's earlier time means changes, and b6's later time means
// none. A blank title or the untitled placeholder is replaced by a default title made from the
// board's time. The unreadable b7 is left out without failing the load.
TEST_F(BoardLibraryTest, DeviceBoardsNewestFirstWithTheIndexAloneWithoutAProvider) {
    save({"b1", "أ", kT + 3 * kHour, 3, "رياضيات", "جبر"});
    save({"b2", "  ", kT + 2 * kHour});
    save({"b3", "بدون عنوان", kT + 1 * kHour});
    save({"b4", "د", kT + 4 * kHour});
    save({"b5", "هـ", kT + 5 * kHour});
    save({"b6", "و", kT});
    runSync(local_.boards().writeThumbnail("b1", QByteArray("png bytes")));
    test::writeFile(dataFile("b7.whiteboard.json"), QByteArray("not a board at all"));
    // b4's time is a number instead of text, so the board counts as changed. b5's entry is no
    // object at all, yet the board still counts as in the cloud and unchanged.
    sync_.cloudIndex().write(QJsonObject{
        {"b2", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT + 2 * kHour)}}},
        {"b3", QJsonObject{{"provider", "microsoft"}, {"boardModifiedAt", iso(kT)}}},
        // Damaged entries cost only their own field.
        {"b4", QJsonObject{{"provider", "google"}, {"boardModifiedAt", 12345}}},
        {"b5", "not an object"},
        {"b6", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT + kHour)}}},
    });
    // A cache without an active provider lists nothing.
    writeListing(
        R"({"provider":"google","syncedAt":"2025-12-01T00:00:00.000Z","entries":{"c1":{"title":"x"}}})");

    const std::vector<Card> expected = {
        {"b5", "هـ", kT + 5 * kHour, true, true, false},
        {"b4", "د", kT + 4 * kHour, true, true, true},
        {"b1", "أ", kT + 3 * kHour, true, false, false, 3, "رياضيات", "جبر", true},
        {"b2", defaultBoardTitle(kT + 2 * kHour), kT + 2 * kHour, true, true, false},
        {"b3", defaultBoardTitle(kT + kHour), kT + kHour, true, true, true},
        {"b6", "و", kT, true, true, false},
    };
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh);
        const QList<BoardLibraryEntry> library = runSync(sync_.loadBoardLibrary(refresh));
        EXPECT_EQ(cardsOf(library), expected);
        EXPECT_EQ(library[2].thumbnail, QByteArray("png bytes"));
    }
    EXPECT_FALSE(sync_.lastListingRemote());
    EXPECT_EQ(cloud_.lastSync.value(), std::nullopt);
}

// b1 is on the device and in the cache; the device copy wins, and its index time kT, three hours
// before its own, marks it as changed.
TEST_F(BoardLibraryTest, WithoutARefreshCloudOnlyBoardsComeFromTheProvidersCache) {
    activate();
    save({"b1", "محلية", kT + 3 * kHour});
    sync_.cloudIndex().write(
        QJsonObject{{"b1", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT)}}}});
    // The entries probe what the reader tolerates. Pages 3.9 is cut to 3 and pages 0 becomes 1. An
    // entry without a title falls back to its id or, when the id is "b" and a count of
    // microseconds, to a default title for that time. c3's title of the wrong type gives the
    // default title for the current time. The id "../x" would lead out of the data folder and is
    // dropped.
    const QByteArray cache =
        R"({"provider":"google","syncedAt":")" + iso(kT).toUtf8() +
        R"(","entries":{)"
        R"("b1":{"title":"محلية","modifiedAt":"2025-12-06T05:46:40.000Z","notebook":"","section":"","pages":1},)"
        R"("c1":{"title":"سحابية","modifiedAt":")" +
        iso(kT + 10 * kHour).toUtf8() +
        R"(","notebook":"ن","section":"ق","pages":3.9},)"
        R"("c2":{},)"
        R"("b1700000000000000":{},)"
        R"("c3":{"title":5,"modifiedAt":true,"notebook":[],"section":{},"pages":0},)"
        R"("c4":{"title":"بدون عنوان","modifiedAt":")" +
        iso(kT + 2 * kHour).toUtf8() +
        R"("},)"
        R"("../x":{"title":"outside"},)"
        R"("c5":"not an object"}})";
    writeListing(cache);
    // Set before the load so that a load from the cache, which must leave the flag alone, can be
    // told from one that clears it.
    sync_.setLastListingRemote(true);

    const std::vector<Card> expected = {
        {"c1", "سحابية", kT + 10 * kHour, false, true, false, 3, "ن", "ق"},
        {"b1", "محلية", kT + 3 * kHour, true, true, true},
        {"c4", defaultBoardTitle(kT + 2 * kHour), kT + 2 * kHour, false, true, false},
        {"c2", "c2", std::nullopt, false, true, false},
        {"b1700000000000000", defaultBoardTitle(1'700'000'000'000'000), std::nullopt, false, true,
         false},
        {"c3", defaultBoardTitle(clock_.nowMicros()), std::nullopt, false, true, false},
        {"c5", "c5", std::nullopt, false, true, false},
    };
    EXPECT_EQ(cardsOf(runSync(sync_.loadBoardLibrary(false))), expected);
    EXPECT_TRUE(google_->calls.isEmpty()) << google_->calls.join(u", ").toStdString();
    EXPECT_TRUE(sync_.lastListingRemote());  // only a load that asks for the listing sets it
    EXPECT_EQ(listing(), cache);
    // The cache's time stands in for a last sync only when there is none.
    EXPECT_EQ(cloud_.lastSync.value(), kT);
    cloud_.lastSync.setValue(kT + kHour);
    runSync(sync_.loadBoardLibrary(false));
    EXPECT_EQ(cloud_.lastSync.value(), kT + kHour);

    // Another provider's cache is not this one's.
    cloud_.lastSync.setValue(std::nullopt);
    QByteArray other = cache;
    other.replace(R"("provider":"google")", R"("provider":"microsoft")");
    writeListing(other);
    const std::vector<Card> local = {{"b1", "محلية", kT + 3 * kHour, true, true, true}};
    EXPECT_EQ(cardsOf(runSync(sync_.loadBoardLibrary(false))), local);
    EXPECT_EQ(cloud_.lastSync.value(), std::nullopt);
}

// The provider's answer outranks the index: b2 has an index entry but no file in the cloud, so it
// is shown as on the device alone. Metadata is downloaded for c1 and c2 but not for b1, whose
// title and time come from the device.
TEST_F(BoardLibraryTest, AFreshListingDecidesWhatIsInTheCloudAndIsCached) {
    activate();
    save({"b1", "في السحابة", kT + 3 * kHour});
    save({"b2", "حذفت من السحابة", kT + 2 * kHour});
    sync_.cloudIndex().write(QJsonObject{
        {"b1", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT + 3 * kHour)}}},
        {"b2", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT + 2 * kHour)}}},
    });
    writeListing(
        R"({"provider":"google","syncedAt":"2025-12-01T00:00:00.000Z","entries":{"c2":{"title":"من الذاكرة","pages":2}}})");
    const QString meta = QStringLiteral(R"({"title":"جديدة","modifiedAt":")") +
                         iso(kT + 5 * kHour) + QStringLiteral(R"(","notebook":"ن","pages":2})");
    // The name "..whiteboard.json" leaves "." as the id once the ending is taken off, and such an
    // id is not listed.
    google_->files = {
        {"b1.whiteboard.json", "{}"},
        {"b1.meta.json", "{}"},
        {"c1.whiteboard.json", "{}"},
        {"c1.meta.json", meta},
        {"c2.whiteboard.json", "{}"},
        {"c2.meta.json", "not json"},
        {"c3.meta.json", "{}"},  // metadata without a board is no board
        {"b1700000000000000.whiteboard.json", "{}"},
        // Digits beyond 64 bits, and a time past the year 9999: the id is the title.
        {"b99999999999999999999.whiteboard.json", "{}"},
        {"b300000000000000000.whiteboard.json", "{}"},
        {"..whiteboard.json", "{}"},
    };
    cloud_.lastError.setValue(QStringLiteral("older failure"));

    const std::vector<Card> expected = {
        {"c1", "جديدة", kT + 5 * kHour, false, true, false, 2, "ن"},
        {"b1", "في السحابة", kT + 3 * kHour, true, true, false},
        {"b2", "حذفت من السحابة", kT + 2 * kHour, true, false, false},
        {"b1700000000000000", defaultBoardTitle(1'700'000'000'000'000), std::nullopt, false, true,
         false},
        {"b300000000000000000", "b300000000000000000", std::nullopt, false, true, false},
        {"b99999999999999999999", "b99999999999999999999", std::nullopt, false, true, false},
        {"c2", "من الذاكرة", std::nullopt, false, true, false, 2},
    };
    EXPECT_EQ(cardsOf(runSync(sync_.loadBoardLibrary())), expected);
    // Boards on the device and boards without metadata cost no download, so this refresh needs one
    // request for the names and one for each unknown board that has metadata.
    EXPECT_EQ(google_->calls,
              (QStringList{"listNames", "downloadText c1.meta.json", "downloadText c2.meta.json"}));
    EXPECT_TRUE(sync_.lastListingRemote());
    EXPECT_EQ(cloud_.lastError.value(), std::nullopt);
    EXPECT_EQ(cloud_.lastSync.value(), clock_.nowMicros());
    // The new cache holds the cloud's boards alone, so b2 is absent. b1 is written from the device
    // copy, boards without metadata become empty objects, and c2 keeps what the former cache knew
    // instead of losing its title to the unreadable metadata.
    EXPECT_EQ(QString::fromUtf8(listing()),
              QStringLiteral(R"({"provider":"google","syncedAt":")") + iso(clock_.nowMicros()) +
                  QStringLiteral(R"(","entries":{)") +
                  R"("b1":{"title":"في السحابة","modifiedAt":")" + iso(kT + 3 * kHour) +
                  R"(","notebook":"","section":"","pages":1},)"
                  R"("b1700000000000000":{},"b300000000000000000":{},"b99999999999999999999":{},)"
                  R"("c1":)" +
                  meta + R"(,"c2":{"title":"من الذاكرة","pages":2}}})");

    // Next time without the network, the cache of that listing gives the same cloud-only
    // boards; the device copy of b2 stays off the cloud only as far as the index says.
    const QList<BoardLibraryEntry> cachedLibrary = runSync(sync_.loadBoardLibrary(false));
    EXPECT_EQ(cachedLibrary.size(), expected.size());
    EXPECT_EQ(cachedLibrary[0].title, QStringLiteral("جديدة"));
}

// Eight boards against a limit of six show the queue: m6 and m7 start when earlier requests end.
// Each request has five seconds of its own, and running out costs a board its title, not the load.
TEST_F(BoardLibraryTest, MetadataComesSixAtATimeEachWithinItsLimit) {
    activate();
    for (int i = 0; i < 8; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        google_->files.insert(id + ".whiteboard.json", "{}");
        google_->files.insert(id + ".meta.json", QStringLiteral(R"({"title":"T%1"})").arg(i));
    }
    google_->hold("downloadText");
    QCoro::Task<QList<BoardLibraryEntry>> loading = sync_.loadBoardLibrary();
    EXPECT_EQ(google_->waitingCalls(), 6u);
    timers_.advance(4999ms);
    EXPECT_EQ(google_->waitingCalls(), 6u);
    timers_.advance(1ms);  // the first six give up; the last two start
    // The fake still counts the six abandoned calls beside the two new ones: 6 + 2 = 8.
    EXPECT_EQ(google_->waitingCalls(), 8u);
    // Stops holding further downloads before the waiting ones are let go. The late answers for m0
    // to m5 arrive after their limit and are ignored, which leaves the id as title.
    google_->held.clear();
    google_->releaseHeld();
    QStringList titles;
    for (const BoardLibraryEntry& e : runSync(std::move(loading))) {
        titles << e.title;
    }
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"T6", "T7", "m0", "m1", "m2", "m3", "m4", "m5"}));
    EXPECT_TRUE(sync_.lastListingRemote());
}

// A listing that gets no answer counts as offline and leaves the older error text; a refused one
// is an error and replaces it; an expired sign-in also ends the active provider. In each case the
// library falls back to the index and the cache, and the cache file stays as it was.
TEST_F(BoardLibraryTest, AFailingListingLeavesTheLibraryToTheIndexAndTheCache) {
    struct Case {
        const char* name;
        std::exception_ptr failure;  // none: the listing never answers
        SyncStatus status;
        std::optional<QString> lastError;
        std::optional<QString> active;
    };
    const QString older = QStringLiteral("older failure");
    const Case cases[] = {
        {"no network", std::make_exception_ptr(CloudNetworkError()), SyncStatus::offline, older,
         QStringLiteral("google")},
        {"no answer in 8 s", nullptr, SyncStatus::offline, older, QStringLiteral("google")},
        {"status error",
         std::make_exception_ptr(CloudError(QStringLiteral("فشل الاتصال بالخدمة السحابية (500)"))),
         SyncStatus::error, QStringLiteral("فشل الاتصال بالخدمة السحابية (500)"),
         QStringLiteral("google")},
        {"expired sign-in", std::make_exception_ptr(CloudAuthExpiredError(QStringLiteral("x"))),
         SyncStatus::error, QStringLiteral("x"), std::nullopt},
    };
    save({"b1", "محلية", kT + 3 * kHour});
    sync_.cloudIndex().write(
        QJsonObject{{"b1", QJsonObject{{"provider", "google"}, {"boardModifiedAt", iso(kT)}}}});
    const QByteArray cache =
        R"({"provider":"google","syncedAt":"2025-12-01T00:00:00.000Z","entries":{"c1":{"title":"سحابية"}}})";
    writeListing(cache);
    const std::vector<Card> expected = {
        {"b1", "محلية", kT + 3 * kHour, true, true, true},
        {"c1", "سحابية", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Activated anew for each case, and the other fields set back, because the cases share one
        // service and an expired sign-in removes the provider.
        activate();
        cloud_.lastError.setValue(older);
        cloud_.status.setValue(SyncStatus::idle);
        sync_.setLastListingRemote(true);
        google_->files = {{"b9.whiteboard.json", "{}"}};
        // Clears a hold left by an earlier case, which would otherwise catch this case's listing
        // as well.
        google_->held.clear();
        if (c.failure) {
            google_->failNext("listNames", c.failure);
        } else {
            google_->hold("listNames");
        }
        QCoro::Task<QList<BoardLibraryEntry>> loading = sync_.loadBoardLibrary();
        if (!c.failure) {
            // The device's boards are read on a worker first.
            test::runUntil([&] { return google_->waitingCalls() == 1; });
            timers_.advance(7999ms);
            EXPECT_EQ(google_->waitingCalls(), 1u);
            timers_.advance(1ms);
        }
        EXPECT_EQ(cardsOf(runSync(std::move(loading))), expected);
        // The removal of the saved provider setting may still be running; awaiting it keeps that
        // work from reaching into the next case.
        runSync(cloud_.settingRemovalFinished());
        EXPECT_FALSE(sync_.lastListingRemote());
        EXPECT_EQ(cloud_.status.value(), c.status);
        EXPECT_EQ(cloud_.lastError.value(), c.lastError);
        EXPECT_EQ(cloud_.activeProvider.value(), c.active);
        EXPECT_EQ(listing(), cache);
        google_->releaseHeld();
    }
}

// The load reports the unknown folder, whereas reading the index or a thumbnail falls back to an
// empty object or no picture.
TEST_F(BoardLibraryTest, ADataFolderThatCannotBeFoundFailsTheLoad) {
    const std::function<QString()> unknown = []() -> QString {
        throw DataFolderError(QStringLiteral("the Documents folder is unknown"));
    };
    LocalLibrary brokenLocal(cipher_, unknown);
    CloudSyncService broken(cloud_, brokenLocal, unknown);
    EXPECT_THROW(runSync(broken.loadBoardLibrary(false)), DataFolderError);
    EXPECT_TRUE(broken.cloudIndex().read().isEmpty());
    EXPECT_EQ(runSync(broken.readBoardThumbnail("b1")), std::nullopt);
}

TEST_F(BoardLibraryTest, ThumbnailsAreReadOnlyFromTheirContainers) {
    save({"b1", "أ", kT});
    EXPECT_EQ(runSync(sync_.readBoardThumbnail("b1")), std::nullopt);
    runSync(local_.boards().writeThumbnail("b1", QByteArray("\x89PNG picture")));
    EXPECT_EQ(runSync(sync_.readBoardThumbnail("b1")), QByteArray("\x89PNG picture"));
    test::writeFile(dataFile("b2.thumb.png"), QByteArray(200, 'r'));
    EXPECT_EQ(runSync(sync_.readBoardThumbnail("b2")), std::nullopt);
    QByteArray sealed = test::readFile(dataFile("b1.thumb.png"));
    // Flips the lowest bit of the last byte and leaves the start of the container intact, so a
    // look at its opening bytes would not be enough to refuse it.
    sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
    test::writeFile(dataFile("b3.thumb.png"), sealed);
    EXPECT_EQ(runSync(sync_.readBoardThumbnail("b3")), std::nullopt);
    EXPECT_EQ(runSync(sync_.readBoardThumbnail("../b1")), std::nullopt);
}

}  // namespace
}  // namespace velnor
