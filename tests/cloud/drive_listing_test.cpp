// The board library's fresh listing through the real drive clients and HTTP, against the
// fake Drive and Graph servers; the listing's own rules are tested with an in-memory client
// in board_library_test.cpp.
#include "base/iso_time.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/cloud_times.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_drives.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::DriveFault;
using test::kHour;
using test::kT;
using test::requestsWith;
using test::runSync;
using namespace std::chrono_literals;

// Both providers are wired up side by side, and activeProvider picks the one a test talks to.
// Member order matters: the timers use the clock, the cipher uses the secrets and the timers, and
// the lambdas read data_, so each is declared after what it depends on and destroyed before it.
class DriveListingTest : public ::testing::Test {
protected:
    DriveListingTest() {
        cloud_.clock = &clock_;
        // Limits now run out only when a test advances timers_, so no test has to sit through real
        // seconds.
        sync_.setTimers(timers_);
        cloud_.clients.insert(
            QStringLiteral("google"),
            std::make_shared<GoogleDriveClient>(auth("google"), QUrl(drive_.server.url())));
        cloud_.clients.insert(
            QStringLiteral("microsoft"),
            std::make_shared<OneDriveClient>(auth("microsoft"), QUrl(graph_.server.url())));
    }
    void SetUp() override { test::storeFakeDriveTokens(tokens_); }
    // The body runs while the members are still alive, so secrets_ can still be used. The cipher
    // is left to go idle before its key is removed. data_ deletes its own directory, but these
    // entries have to be removed by name.
    ~DriveListingTest() override {
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
        runSync(secrets_.remove(QStringLiteral("tokens_google")));
        runSync(secrets_.remove(QStringLiteral("tokens_microsoft")));
    }

    std::unique_ptr<ProviderAuth> auth(const char* provider) {
        return test::fakeDriveAuth(QString::fromLatin1(provider), tokens_, http_);
    }
    void save(const QString& id, const QString& title, std::int64_t modifiedAt) {
        BoardDocument d;
        d.id = id;
        d.title = title;
        d.modifiedAt = modifiedAt;
        runSync(local_.boards().saveBoard(d));
    }
    // Puts a file into the folder of the active provider's fake.
    void put(const QString& name, const QByteArray& bytes) {
        // Any provider other than microsoft, even an unset one, lands in the Google fake, so
        // activeProvider must be set before this is called.
        if (cloud_.activeProvider.value() == u"microsoft") {
            graph_.put(name, bytes);
        } else {
            drive_.put(name, bytes);
        }
    }
    QString dataFile(const QString& name) const { return QDir(data_.path()).filePath(name); }
    // Gives the raw bytes, so that tests can compare key order and formatting as well as content.
    QByteArray listing() const { return test::readFile(dataFile("cloud_listing.json")); }

    QTemporaryDir data_;
    // The running test's name is part of the service name, which keeps tests from sharing entries.
    // It can be read here because the fixture is constructed while its test is the current one.
    SecureStorage secrets_{
        test::testSecureStorageService() + QStringLiteral("-listing-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    test::ManualClock clock_{kT + 100 * kHour};
    test::ManualTimerSource timers_{clock_};
    BoardCipher cipher_{secrets_, timers_, {}};
    CloudTokenStore tokens_{secrets_, clock_};
    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    test::FakeGraph graph_;
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_, [this] { return data_.path(); }};
    CloudSyncService sync_{cloud_, local_, [this] { return data_.path(); }};
};

// b1 is on the device and in the drive, b2 on the device only, c1 and c2 in the drive only. The
// same cards and the same cache entries are expected from both providers.
TEST_F(DriveListingTest, EitherDriveGivesTheCloudOnlyBoardsAndTheCacheInKeyOrder) {
    save("b1", "في السحابة", kT + 3 * kHour);
    save("b2", "حذفت من السحابة", kT + 2 * kHour);
    sync_.cloudIndex().write(QJsonObject{
        {"b1",
         QJsonObject{{"provider", "google"}, {"boardModifiedAt", formatIsoUtc(kT + 3 * kHour)}}},
        {"b2",
         QJsonObject{{"provider", "google"}, {"boardModifiedAt", formatIsoUtc(kT + 2 * kHour)}}},
    });
    // Keys out of alphabetical order, as another device may write them.
    const QByteArray meta = R"({"title":"جديدة","pages":2,"modifiedAt":")" +
                            formatIsoUtc(kT + 5 * kHour).toUtf8() + R"(","notebook":"ن"})";
    for (const char* provider : {"google", "microsoft"}) {
        SCOPED_TRACE(provider);
        cloud_.activeProvider.setValue(QString::fromLatin1(provider));
        // A leftover error and an empty sync time are planted on each pass, so the checks below
        // show that a successful listing clears the one and sets the other.
        cloud_.lastError.setValue(QStringLiteral("older failure"));
        cloud_.lastSync.setValue(std::nullopt);
        put("b1.whiteboard.json", "{}");
        put("b1.meta.json", "{}");
        put("c1.whiteboard.json", "{}");
        put("c1.meta.json", meta);
        put("c2.whiteboard.json", "{}");
        // c1 is put a second time, yet it must still give a single card.
        put("c1.whiteboard.json", "{}");
        // This name and the next one must produce neither a card nor a cache entry.
        put("a'b.whiteboard.json", "{}");
        put("..\\x.whiteboard.json", "{}");
        put("a'b.meta.json", "{}");

        const QList<BoardLibraryEntry> library = runSync(sync_.loadBoardLibrary());
        QStringList cards;
        for (const BoardLibraryEntry& e : library) {
            cards << QStringLiteral("%1 %2 device=%3 cloud=%4")
                         .arg(e.id, e.title)
                         .arg(e.onDevice)
                         .arg(e.inCloud);
        }
        // Newest first: c1 at 5 hours, b1 at 3, b2 at 2, then c2, which has no time. Without a
        // metadata file, c2 shows its id as its title.
        EXPECT_EQ(cards,
                  (QStringList{"c1 جديدة device=0 cloud=1", "b1 في السحابة device=1 cloud=1",
                               "b2 حذفت من السحابة device=1 cloud=0", "c2 c2 device=0 cloud=1"}));
        EXPECT_TRUE(sync_.lastListingRemote());
        EXPECT_EQ(cloud_.lastError.value(), std::nullopt);
        EXPECT_EQ(cloud_.lastSync.value(), clock_.nowMicros());
        // c1's entry must keep the drive's own key order, title before pages before modifiedAt; a
        // round trip through QJsonObject would sort the keys. b1's entry carries the local board's
        // details, not the empty metadata in the drive, and b2 is left out because the drive no
        // longer has it.
        EXPECT_EQ(QString::fromUtf8(listing()),
                  QStringLiteral(R"({"provider":")") + provider + R"(","syncedAt":")" +
                      formatIsoUtc(clock_.nowMicros()) + R"(","entries":{)" +
                      R"("b1":{"title":"في السحابة","modifiedAt":")" +
                      formatIsoUtc(kT + 3 * kHour) +
                      R"(","notebook":"","section":"","pages":1},"c1":)" + QString::fromUtf8(meta) +
                      R"(,"c2":{}}})");
        // Only c1's metadata was fetched; the hostile names reached no request.
        const auto& log =
            QString::fromLatin1(provider) == u"google" ? drive_.server.log() : graph_.server.log();
        for (const auto& request : log) {
            // A quote can travel raw or percent-encoded, so both forms are looked for.
            EXPECT_FALSE(request.target.contains("a'b") || request.target.contains("a%27b"));
        }
    }
}

TEST_F(DriveListingTest, MetadataRequestsRunSixAtATimeAndAStalledOneIsEndedAtItsLimit) {
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    // Only m3 has a cached entry, so its title can come from nowhere else once its lookup stalls.
    sync_.cloudListing().writeBytes(
        R"({"provider":"google","syncedAt":"2025-12-01T00:00:00.000Z","entries":{"m3":{"title":"من الذاكرة"}}})");
    for (int i = 0; i < 14; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        drive_.put(id + ".whiteboard.json", "{}");
        drive_.put(id + ".meta.json", QStringLiteral(R"({"title":"T%1"})").arg(i).toUtf8());
    }
    DriveFault stall;
    // Matches only the lookup of m3 by its file name, so the other thirteen boards are answered
    // normally.
    stall.when = requestsWith(QStringLiteral("GET"), QStringLiteral("'m3.meta.json'"));
    stall.hang = true;
    drive_.fail(stall);

    // The task is held rather than awaited, because the test has to move the clock while the load
    // is under way.
    QCoro::Task<QList<BoardLibraryEntry>> loading = sync_.loadBoardLibrary();
    // The first group: five answered, m3's lookup waits; the second group waits for it.
    test::runUntil(
        [&] { return drive_.requests("GET", "/files/id").size() == 5 && timers_.pending() == 1; });
    EXPECT_EQ(drive_.server.waiting(), 1);
    // One folder listing, six lookups by name and five downloads by id make 12. A seventh lookup
    // would mean that the second group had started early.
    EXPECT_EQ(drive_.requests("GET").size(), 1 + 6 + 5);
    timers_.advance(5000ms);
    const QList<BoardLibraryEntry> library = runSync(std::move(loading));
    EXPECT_EQ(drive_.server.waiting(), 0);  // ended, not left to run
    EXPECT_LE(drive_.server.peakWaiting(), 6);
    // Fourteen boards less m3, whose lookup never returned an id to download.
    EXPECT_EQ(drive_.requests("GET", "/files/id").size(), 13);

    QStringList titles;
    for (const BoardLibraryEntry& e : library) {
        titles << e.title;
    }
    // Both lists are sorted as text, T10 before T2, so this test does not depend on card order.
    titles.sort();
    QStringList expected{"من الذاكرة"};
    for (int i = 0; i < 14; ++i) {
        if (i != 3) {
            expected << QStringLiteral("T%1").arg(i);
        }
    }
    expected.sort();
    EXPECT_EQ(titles, expected);
}

TEST_F(DriveListingTest, AListingThatStallsOrDropsIsEndedAndTheLibraryComesFromTheCache) {
    save("b1", "محلية", kT + 3 * kHour);
    sync_.cloudIndex().write(QJsonObject{
        {"b1", QJsonObject{{"provider", "microsoft"}, {"boardModifiedAt", formatIsoUtc(kT)}}}});
    const QByteArray cache =
        R"({"provider":"microsoft","syncedAt":"2025-12-01T00:00:00.000Z","entries":{"c1":{"title":"سحابية"}}})";
    sync_.cloudListing().writeBytes(cache);
    cloud_.activeProvider.setValue(QStringLiteral("microsoft"));
    // The drive holds b9, but its listing never arrives, so b9 must not appear among the cards.
    graph_.put("b9.whiteboard.json", "{}");
    for (const bool hang : {true, false}) {
        SCOPED_TRACE(hang ? "stalled" : "dropped");
        cloud_.lastError.setValue(QStringLiteral("older failure"));
        // The status and the remote flag start at the opposite of what is expected, so neither
        // check can pass on a value left by the previous pass.
        cloud_.status.setValue(SyncStatus::idle);
        sync_.setLastListingRemote(true);
        DriveFault fault;
        fault.when = requestsWith(QStringLiteral("GET"), QStringLiteral("children"));
        fault.hang = hang;
        fault.drop = !hang;
        fault.count = -1;
        // Assigning the list replaces the fault of the previous pass instead of adding to it.
        graph_.faults = {fault};
        graph_.server.clearRequests();

        QCoro::Task<QList<BoardLibraryEntry>> loading = sync_.loadBoardLibrary();
        // Only the stalled request needs the clock moved; a dropped one fails by itself. The wait
        // makes sure the request has reached the server before the limit runs out.
        if (hang) {
            test::runUntil([&] { return graph_.server.waiting() == 1; });
            timers_.advance(8000ms);
        }
        QStringList ids;
        for (const BoardLibraryEntry& e : runSync(std::move(loading))) {
            ids << QStringLiteral("%1 cloud=%2").arg(e.id).arg(e.inCloud);
        }
        // The cached listing has only c1. What ties b1 to the cloud here is its index entry for
        // the active provider.
        EXPECT_EQ(ids, (QStringList{"b1 cloud=1", "c1 cloud=1"}));
        EXPECT_FALSE(sync_.lastListingRemote());
        EXPECT_EQ(cloud_.status.value(), SyncStatus::offline);
        // Unlike a successful listing, a failed one leaves the older error as it was and shows up
        // only as the offline status.
        EXPECT_EQ(cloud_.lastError.value(), QStringLiteral("older failure"));
        // The cache must stay the same byte for byte, syncedAt included, so a failure never makes
        // old data look fresh.
        EXPECT_EQ(listing(), cache);
        // The held request must be gone before the next pass, and this also shows that it was
        // really ended.
        test::runUntil([&] { return graph_.server.waiting() == 0; });
    }
}

// The tests above advance by exactly these limits and count requests by this group size, so a
// changed default means changing their numbers too.
TEST_F(DriveListingTest, TheLimitsDefaultToEightSecondsFiveSecondsAndSixAtATime) {
    // The other tests step these on a manual timer source.
    EXPECT_EQ(sync_.listingLimit(), 8000ms);
    EXPECT_EQ(sync_.metadataLimit(), 5000ms);
    EXPECT_EQ(CloudSyncService::metadataGroupSize, 6);
}

}  // namespace
}  // namespace velnor
