// The board package over real encrypted stores in data folders of the test's own ("devices")
// and the real keyring: the writer's order and limits, the reader's checks, and the import
// as a new board.
#include "library/board_package.h"
#include "library/board_package_limits.h"

#include "device_fixture.h"
#include "newer_board.h"

#include "base/iso_time.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "model/board_json.h"
#include "store/board_cipher.h"
#include "store/store_errors.h"
#include "support/odd_numbers.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::runSync;

// One device, with ways to reach its assets.
struct PackageDevice : test::DeviceFolder {
    using DeviceFolder::DeviceFolder;

    QString assetPath(const QString& name) const {
        return QDir(folder.path()).filePath(QStringLiteral("assets/") + name);
    }
    // The files of the assets folder, sorted.
    QStringList assetFiles() const {
        // Lists the folder itself and does not ask the store, so markers, temporary files and
        // anything else left behind show up too.
        return QDir(QDir(folder.path()).filePath(QStringLiteral("assets")))
            .entryList(QDir::Files, QDir::Name);
    }
    // Goes through the store, so pictures are sealed on disk. A test that wants the plain bytes
    // back uses asset(), and one that wants to see what lies on disk reads assetPath() directly.
    void putAsset(const QString& name, const QByteArray& bytes) {
        runSync(local.assets().writeAsset(name, bytes));
    }
    // PDFs are stored plain: written straight into the folder, as a large one is quicker so.
    void putPdf(const QString& name, const QByteArray& bytes) {
        test::writeFile(assetPath(name), bytes);
    }
    std::optional<QByteArray> asset(const QString& name) {
        return runSync(local.assets().readAsset(name));
    }
};

std::shared_ptr<ImageElement> picture(const QString& id, const QString& asset,
                                      std::optional<QString> pdf = std::nullopt,
                                      std::optional<QString> latex = std::nullopt) {
    // A page number goes with a PDF and with nothing else, so a picture gets page 0 when a PDF is
    // named and none otherwise.
    const std::optional<int> page = pdf ? std::optional<int>(0) : std::nullopt;
    return std::make_shared<ImageElement>(id, 10, 20, 300, 200, asset, QStringLiteral("label"), 30,
                                          20, false, 0, pdf, page, latex);
}

std::shared_ptr<Stroke> strokeWithPoints(const char* id) {
    auto s = std::make_shared<Stroke>();
    s->id = QString::fromLatin1(id);
    s->width = 3.5;
    s->color = 0xFF2040A0;
    // The fractions .25, .125, .5 and .75 have exact binary forms, so writing them to JSON and
    // reading them back gives the same text, and a board can be compared as text.
    s->points = {{10, 10, 0.5}, {40.25, 12.125, 0.75}, {80, 30, 1}};
    return s;
}

// Each board made here has the same title, which the "too large" message has to repeat, and one
// stroke on its first page. modifiedAt counts microseconds since 1970, so this value is
// 1,700,000,000 seconds and 123,456 microseconds.
BoardDocument boardWith(const char* id, QList<ElementPtr> page1, QList<BoardPage> more = {}) {
    BoardDocument board;
    board.id = QString::fromLatin1(id);
    board.title = QStringLiteral("سبورة الرياضيات");
    board.modifiedAt = 1'700'000'000'123'456;
    board.notebook = QStringLiteral("Math");
    board.section = QStringLiteral("Week 1");
    board.strokes = {strokeWithPoints("s1")};
    board.elements = std::move(page1);
    board.pages = std::move(more);
    return board;
}

// Two boards count as equal when their JSON is the same text. This compares all that would be
// saved, the order included, without listing the fields one by one.
QString boardJsonText(const BoardDocument& board) {
    return QString::fromUtf8(boardToJson(board));
}

// Standard base64 with padding, as the reader demands: "one" gives "b25l", which needs no padding,
// and "on" gives "b24=".
QByteArray base64(const QByteArray& bytes) {
    return bytes.toBase64();
}

// A package text with the given board JSON and assets members (raw JSON texts).
QByteArray packageText(const QByteArray& board, const QByteArray& assets,
                       const QByteArray& head = R"("format":"velnor","version":1,)") {
    // The parts are joined without any check, so a test can build broken packages on purpose. head
    // has to end in a comma, since "board" follows it directly. Empty assets leave the member out
    // altogether, which is another case than "{}", a member with no entries.
    QByteArray text = "{" + head + R"("board":)" + board;
    if (!assets.isEmpty()) {
        text += R"(,"assets":)" + assets;
    }
    return text + "}";
}

QByteArray plainBoard(const char* id = "b1", QList<ElementPtr> elements = {}) {
    BoardDocument board;
    board.id = QString::fromLatin1(id);
    board.title = QStringLiteral("t");
    board.elements = std::move(elements);
    return boardToJson(board);
}

// The texts thrown by `task`, or "no failure".
template <typename T>
QString packageFailureOf(QCoro::Task<T> task) {
    // Turns the outcome of a task into one text, so a table can compare success and failure alike.
    // The handlers go from the special to the general, as the first one that fits wins, and the
    // prefix tells which kind it was: the same words under another type would not compare equal.
    try {
        runSync(std::move(task));
    } catch (const BoardMissingError& error) {
        return QStringLiteral("missing: ") + error.message();
    } catch (const UserFacingError& error) {
        return QStringLiteral("user: ") + error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

const QString kInvalid = QStringLiteral("missing: الملف غير صالح");

// Each device() call gives a separate device with an empty folder, so a package can be written on
// one and read on another with no asset already in place to hide a fault. The suffix names this
// fixture's own keys in the keyring.
class PackageTest : public test::DevicesTest<PackageDevice> {
protected:
    PackageTest() : DevicesTest(u"-package") {}
};

// The writer.

// Checks the package independently of the program: member order, asset order, the values,
// standard padded base64 and compact UTF-8.
constexpr char kCheckScript[] = R"PY(
import base64, hashlib, json, sys
raw = open(sys.argv[1], 'rb').read()
want = json.load(open(sys.argv[2], encoding='utf-8'))
text = raw.decode('utf-8', errors='strict')
pkg = json.loads(text)
assert list(pkg) == ['format', 'version', 'board', 'assets'], list(pkg)
assert pkg['format'] == 'velnor'
assert type(pkg['version']) is int and pkg['version'] == 1
assert pkg['board'] == want['board'], 'board differs'
assert list(pkg['board']) == list(want['board']), 'board member order differs'
assert [n for n, _ in want['assets']] == list(pkg['assets']), list(pkg['assets'])
for name, digest in want['assets']:
    value = pkg['assets'][name]
    data = base64.b64decode(value, validate=True)
    assert base64.b64encode(data).decode('ascii') == value, name + ' is not standard padded base64'
    assert hashlib.sha256(data).hexdigest() == digest, name + ' bytes differ'
assert '\n' not in text and not text.startswith(' ') and '": ' not in text, 'not compact'
print('ok')
)PY";

// The fixed path is tried first and the search path after it. An empty result means that no
// interpreter was found, and the test that needs one then fails instead of passing without its
// check.
QString python() {
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) {
        return QStringLiteral("/usr/bin/python3");
    }
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

TEST_F(PackageTest, AThreePageBoardGoesToAnEmptyDeviceWholeAndInOrder) {
    auto here = device();
    const QByteArray photo = test::pngBytes(30, 20, Qt::red);
    const QByteArray pageRaster = test::pngBytes(60, 40, Qt::blue);
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(5000, 'p') + "\n%%EOF\n";
    const QByteArray equation = test::pngBytes(12, 8, Qt::black);
    here->putAsset(QStringLiteral("img_1.png"), photo);
    here->putAsset(QStringLiteral("pdfpage_2.png"), pageRaster);
    here->putAsset(QStringLiteral("doc_2.pdf"), pdf);
    here->putAsset(QStringLiteral("eq_3.png"), equation);
    // Assets of no element of this board stay out.
    here->putAsset(QStringLiteral("other_9.png"), photo);

    BoardPage second;
    // img_1.png is used on two pages, and pdfpage_2.png with doc_2.pdf twice as well. The package
    // must hold each of them once, at the place of its first use.
    second.elements = {picture("p2", QStringLiteral("pdfpage_2.png"), QStringLiteral("doc_2.pdf")),
                       picture("p3", QStringLiteral("img_1.png"))};
    BoardPage third;
    third.strokes = {strokeWithPoints("s3")};
    third.elements = {
        picture("p4", QStringLiteral("eq_3.png"), std::nullopt, QStringLiteral("x^{2}+1")),
        picture("p5", QStringLiteral("pdfpage_2.png"), QStringLiteral("doc_2.pdf"))};
    const BoardDocument board = boardWith(
        "b1700000000000001", {picture("p1", QStringLiteral("img_1.png"))}, {second, third});
    runSync(here->local.boards().saveBoard(board));

    const QByteArray package =
        runSync(buildBoardPackage(here->local.boards(), here->local.assets(), board.id));
    EXPECT_TRUE(package.startsWith(R"({"format":"velnor","version":1,"board":{)"));

    // Independently checked.
    const QString interpreter = python();
    ASSERT_FALSE(interpreter.isEmpty()) << "python3 is needed for the independent check";
    QTemporaryDir work;
    const QString packagePath = work.filePath(QStringLiteral("board.velnor"));
    const QString wantPath = work.filePath(QStringLiteral("want.json"));
    test::writeFile(packagePath, package);
    QJsonArray assets;
    // This is the order of first use across the pages: p1 brings img_1.png, p2 its page picture
    // and then its PDF, and p4 the equation. p3 and p5 name only assets already listed.
    for (const auto& [name, bytes] : {std::pair{"img_1.png", photo},
                                      {"pdfpage_2.png", pageRaster},
                                      {"doc_2.pdf", pdf},
                                      {"eq_3.png", equation}}) {
        assets.append(
            QJsonArray{QString::fromLatin1(name),
                       QString::fromLatin1(
                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())});
    }
    // By hand: QJsonObject would sort the board's keys.
    test::writeFile(wantPath, R"({"board":)" + boardToJson(board) + R"(,"assets":)" +
                                  QJsonDocument(assets).toJson(QJsonDocument::Compact) + "}");
    QProcess check;
    // After -c the script's first argument is sys.argv[1], so the package comes first and the
    // expected values second. A failed assert ends Python with a non-zero code and leaves its
    // reason on the error output, which the check below prints.
    check.start(interpreter,
                {QStringLiteral("-c"), QString::fromLatin1(kCheckScript), packagePath, wantPath});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    EXPECT_EQ(check.readAllStandardOutput().trimmed(), "ok");

    // Read on another device: the same board, the same bytes; pictures encrypted at rest.
    auto there = device();
    const BoardDocument read = runSync(readBoardPackage(there->local.assets(), package));
    EXPECT_EQ(boardJsonText(read), boardJsonText(board));
    EXPECT_EQ(there->assetFiles(),
              (QStringList{"doc_2.pdf", "eq_3.png", "img_1.png", "pdfpage_2.png"}));
    EXPECT_EQ(there->asset(QStringLiteral("img_1.png")), photo);
    EXPECT_EQ(there->asset(QStringLiteral("pdfpage_2.png")), pageRaster);
    EXPECT_EQ(there->asset(QStringLiteral("eq_3.png")), equation);
    // The file is read past the store here. The PDF must lie on disk byte for byte, while the
    // picture below must differ from its plain bytes and must not show a PNG signature.
    EXPECT_EQ(test::readFile(there->assetPath(QStringLiteral("doc_2.pdf"))), pdf);
    EXPECT_NE(test::readFile(there->assetPath(QStringLiteral("img_1.png"))), photo);
    EXPECT_FALSE(test::readFile(there->assetPath(QStringLiteral("img_1.png"))).contains("PNG"));
}

TEST_F(PackageTest, MissingPicturesExportWithoutThemAndImportWithTheirReferences) {
    auto here = device();
    const QByteArray photo = test::pngBytes(8, 8, Qt::green);
    here->putAsset(QStringLiteral("kept_1.png"), photo);
    const BoardDocument board = boardWith(
        "b2",
        {picture("p1", QStringLiteral("gone_1.png")), picture("p2", QStringLiteral("kept_1.png")),
         picture("p3", QStringLiteral("page_1.png"), QStringLiteral("gone_2.pdf"))});
    runSync(here->local.boards().saveBoard(board));
    const QByteArray package =
        runSync(buildBoardPackage(here->local.boards(), here->local.assets(), board.id));
    const QJsonObject assets =
        QJsonDocument::fromJson(package).object().value(QStringLiteral("assets")).toObject();
    // gone_1.png, page_1.png and gone_2.pdf were never stored. Each is left out without failing
    // the export, and the board keeps naming them, as the comparison on the other device shows.
    EXPECT_EQ(assets.keys(), QStringList{"kept_1.png"});

    auto there = device();
    const BoardDocument read = runSync(readBoardPackage(there->local.assets(), package));
    EXPECT_EQ(boardJsonText(read), boardJsonText(board));
    EXPECT_EQ(there->assetFiles(), QStringList{"kept_1.png"});

    // A board that names one of the store's own files (here a sealed picture's temporary
    // file, which a save in progress leaves) never exports it.
    ASSERT_TRUE(QFile::copy(here->assetPath(QStringLiteral("kept_1.png")),
                            here->assetPath(QStringLiteral("kept_1.png.tmp"))));
    // The store can read the copied file under its temporary name, so it is the name that keeps it
    // out of the package and not a failure to read it.
    ASSERT_EQ(here->asset(QStringLiteral("kept_1.png.tmp")), photo);
    runSync(here->local.boards().saveBoard(
        boardWith("b3", {picture("p4", QStringLiteral("kept_1.png.tmp"))})));
    const QByteArray named = runSync(
        buildBoardPackage(here->local.boards(), here->local.assets(), QStringLiteral("b3")));
    EXPECT_TRUE(QJsonDocument::fromJson(named)
                    .object()
                    .value(QStringLiteral("assets"))
                    .toObject()
                    .isEmpty());
}

TEST_F(PackageTest, ABoardNotOnTheDeviceIsMissing) {
    auto here = device();
    EXPECT_EQ(packageFailureOf(buildBoardPackage(here->local.boards(), here->local.assets(),
                                                 QStringLiteral("b404"))),
              QStringLiteral("missing: السبورة غير موجودة على الجهاز"));
    // A plain text where a sealed board belongs can't be opened. It has to give the same message
    // as a board that is not there at all.
    test::writeFile(QDir(here->folder.path()).filePath(QStringLiteral("b405.whiteboard.json")),
                    "not a board");
    EXPECT_EQ(packageFailureOf(buildBoardPackage(here->local.boards(), here->local.assets(),
                                                 QStringLiteral("b405"))),
              QStringLiteral("missing: السبورة غير موجودة على الجهاز"));
}

// The writer refuses what the reader would not take back whole.
TEST_F(PackageTest, APackageTheReaderWouldRefuseIsNeverWritten) {
    // Said with the board's name, so the export or share of it tells which board it is.
    const QString tooLarge =
        QStringLiteral("user: السبورة «سبورة الرياضيات» أكبر من أن تُجهَّز في ملف واحد");
    {
        SCOPED_TRACE("601 assets; 600 pass");
        auto here = device();
        QList<ElementPtr> pictures;
        for (int i = 0; i < 601; ++i) {
            const QString name = QStringLiteral("doc_%1.pdf").arg(i);
            // The contents are tiny, so neither size limit plays a part and the count alone
            // decides. page_1.png, which all the pictures name, is never stored and does not add
            // to the 601.
            here->putPdf(name, QByteArray::number(i));
            pictures.append(
                picture(QStringLiteral("p%1").arg(i), QStringLiteral("page_1.png"), name));
        }
        BoardDocument board = boardWith("b601", pictures);
        runSync(here->local.boards().saveBoard(board));
        EXPECT_EQ(packageFailureOf(
                      buildBoardPackage(here->local.boards(), here->local.assets(), board.id)),
                  tooLarge);
        // The same board under a new id and with its last picture removed names 600 PDFs, the
        // highest count that passes. It is then read on another device to show that writer and
        // reader agree on the limit.
        board.id = QStringLiteral("b600");
        board.elements.removeLast();
        runSync(here->local.boards().saveBoard(board));
        const QByteArray package =
            runSync(buildBoardPackage(here->local.boards(), here->local.assets(), board.id));
        auto there = device();
        runSync(readBoardPackage(there->local.assets(), package));
        EXPECT_EQ(there->assetFiles().size(), 600);
    }
    {
        SCOPED_TRACE("one PDF of more than 90,000,000 base64 characters");
        auto here = device();
        // 67,500,001 bytes are 90,000,004 characters; 67,500,000 are exactly the limit.
        here->putPdf(QStringLiteral("big_1.pdf"), QByteArray(67'500'001, 'x'));
        here->putPdf(QStringLiteral("edge_1.pdf"), QByteArray(67'500'000, 'y'));
        runSync(here->local.boards().saveBoard(boardWith(
            "b1", {picture("p", QStringLiteral("page_1.png"), QStringLiteral("big_1.pdf"))})));
        EXPECT_EQ(packageFailureOf(buildBoardPackage(here->local.boards(), here->local.assets(),
                                                     QStringLiteral("b1"))),
                  tooLarge);
        // Its own type: a backup leaves such a board out and goes on with the others.
        EXPECT_THROW(runSync(buildBoardPackage(here->local.boards(), here->local.assets(),
                                               QStringLiteral("b1"))),
                     BoardTooLargeError);
        runSync(here->local.boards().saveBoard(boardWith(
            "b2", {picture("p", QStringLiteral("page_1.png"), QStringLiteral("edge_1.pdf"))})));
        // The PDF exactly at the limit has to pass the writer and then the reader too, so the two
        // must count the same characters.
        const QByteArray package = runSync(
            buildBoardPackage(here->local.boards(), here->local.assets(), QStringLiteral("b2")));
        auto there = device();
        runSync(readBoardPackage(there->local.assets(), package));
        EXPECT_EQ(there->assetFiles(), QStringList{"edge_1.pdf"});
    }
    {
        SCOPED_TRACE("more than 209,715,200 bytes in all");
        auto here = device();
        QList<ElementPtr> pages;
        for (int i = 0; i < 3; ++i) {
            const QString name = QStringLiteral("part_%1.pdf").arg(i);
            // Each part is 70,666,668 base64 characters, below the limit for one asset. Two of
            // them make 141,333,336 and still fit, but three make 212,000,004, which is over the
            // limit for the whole package, so only the total can refuse this board.
            here->putPdf(name, QByteArray(53'000'000, char('a' + i)));
            pages.append(picture(name, QStringLiteral("page_1.png"), name));
        }
        runSync(here->local.boards().saveBoard(boardWith("b3", pages)));
        EXPECT_EQ(packageFailureOf(buildBoardPackage(here->local.boards(), here->local.assets(),
                                                     QStringLiteral("b3"))),
                  tooLarge);
    }
}

// The reader.

TEST_F(PackageTest, TheReaderRefusesWhatIsNoBoardAndTakesTheRest) {
    const QByteArray board = plainBoard();
    const QByteArray one = base64("one");
    struct Case {
        const char* name;
        QByteArray bytes;
        bool refused;
        QStringList assets;  // the asset files afterwards
    };
    // The board's closing brace is cut off and an assets member added behind its own members. With
    // no "board" around it this is still a bare board file, so the reader takes the board and
    // writes none of the assets.
    QByteArray bareWithAssets = board;
    bareWithAssets.chop(1);
    bareWithAssets += R"(,"assets":{"a.png":")" + one + R"("}})";
    // Three kinds of case are mixed here. Broken text or a broken board refuses everything, an
    // assets member of the wrong type is passed over, and format and version are not looked at.
    // Bytes that are not UTF-8 refuse a package even in a member nobody reads: after C3 a
    // continuation byte must follow, and 28 is a plain bracket.
    const Case cases[] = {
        {"a package", packageText(board, R"({"a.png":")" + one + R"("})"), false, {"a.png"}},
        {"malformed UTF-8 in a text",
         packageText(board, "{\"a.png\":\"" + one + "\"}", "\"format\":\"vel\xC3\x28nor\","),
         true,
         {}},
        {"a cut-off UTF-8 sequence", packageText(board, "{}", "\"x\":\"\xE2\x82\","), true, {}},
        {"a JSON array", "[" + packageText(board, "{}") + "]", true, {}},
        {"a text", R"("board")", true, {}},
        {"neither a board object nor strokes", R"({"format":"velnor","version":1})", true, {}},
        {"a board that is no object", R"({"board":[1],"assets":{}})", true, {}},
        {"a board the board reader refuses", packageText(R"({"strokes":"no"})", "{}"), true, {}},
        {"cut off", packageText(board, "{}").chopped(1), true, {}},
        {"followed by more", packageText(board, "{}") + "{}", true, {}},
        {"not JSON", "velnor", true, {}},
        {"empty", "", true, {}},
        {"no assets", packageText(board, {}), false, {}},
        {"assets that are a list", packageText(board, R"([")" + one + R"("])"), false, {}},
        {"assets that are a text", packageText(board, R"("a.png")"), false, {}},
        {"another format and version 2",
         packageText(board, R"({"a.png":")" + one + R"("})", R"("format":"zip","version":2,)"),
         false,
         {"a.png"}},
        {"no format and no version", "{\"board\":" + board + "}", false, {}},
        {"a bare board file", board, false, {}},
        {"a bare board keeps no assets", bareWithAssets, false, {}},
        {"the first board member counts",
         R"({"board":{"strokes":5},"board":)" + board + "}",
         true,
         {}},
        {"numbers the parser once misread, in the package and in its board",
         packageText(test::withOddNumbers(board), R"({"a.png":")" + one + R"("})",
                     R"("format":"velnor","version":1,"tiny":1e-700,"zero":0e100,)"),
         false,
         {"a.png"}},
        {"assets before the board",
         R"({"assets":{"b.png":")" + one + R"("},"board":)" + board + "}",
         false,
         {"b.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A device for each case, so the files listed afterwards come from this case alone.
        auto here = device();
        const QString failure = packageFailureOf(readBoardPackage(here->local.assets(), c.bytes));
        EXPECT_EQ(failure, c.refused ? kInvalid : QStringLiteral("no failure"));
        // The malformed text case carries a valid a.png and still leaves no file, so the whole
        // text has to be checked before the first asset is written.
        EXPECT_EQ(here->assetFiles(), c.assets);
    }
}

TEST_F(PackageTest, ThePackageSizeLimitIsExactly200MiB) {
    // Whitespace inside the object: the limit is on the bytes, whatever they hold.
    const QByteArray head = R"({"board":)" + plainBoard() + R"(,"assets":{})";
    for (const qsizetype size : {maxPackageBytes, maxPackageBytes + 1}) {
        SCOPED_TRACE(size);
        QByteArray bytes = head;
        // head lacks its closing brace, so the spaces fill all but one of the bytes left and the
        // brace takes the last. The package is valid JSON at both sizes, and the one extra byte is
        // the only reason to refuse the second.
        bytes.append(QByteArray(size - head.size() - 1, ' '));
        bytes.append('}');
        ASSERT_EQ(bytes.size(), size);
        auto here = device();
        // The bytes are moved into the reader to spare a copy of 200 MiB, so the expected result
        // is worked out from size and not from bytes.
        EXPECT_EQ(packageFailureOf(readBoardPackage(here->local.assets(), std::move(bytes))),
                  size <= maxPackageBytes ? QStringLiteral("no failure") : kInvalid);
    }
}

TEST_F(PackageTest, SixHundredAssetsAreTakenAndOneMoreRefusesThemAll) {
    for (const int count : {600, 601}) {
        SCOPED_TRACE(count);
        QByteArray assets = "{";
        for (int i = 0; i < count; ++i) {
            // The comma goes before each entry but the first. All names and values are valid, so
            // nothing but their number can refuse the package.
            assets += (i ? "," : "") + QByteArray("\"a") + QByteArray::number(i) + ".png\":\"" +
                      base64(QByteArray::number(i)) + "\"";
        }
        assets += "}";
        auto here = device();
        const QString failure = packageFailureOf(
            readBoardPackage(here->local.assets(), packageText(plainBoard(), assets)));
        EXPECT_EQ(failure, count <= 600 ? QStringLiteral("no failure") : kInvalid);
        // One entry too many leaves no file at all, not the first 600, so the entries are counted
        // before any is written.
        EXPECT_EQ(here->assetFiles().size(), count <= 600 ? count : 0);
    }
}

TEST_F(PackageTest, EntriesThatFailATestAreSkippedAndTheOthersWritten) {
    const QByteArray one = base64("one");
    // One letter, 115 more and the four of ".png" make 120, the longest name allowed. The next
    // line has one letter more and so comes to 121.
    const QByteArray name120 = "a" + QByteArray(115, 'b') + ".png";
    const QByteArray name121 = "a" + QByteArray(116, 'b') + ".png";
    ASSERT_EQ(name120.size(), 120);
    struct Entry {
        const char* why;
        // The key is put between JSON quotes as it stands, so a backslash has to be escaped twice:
        // four in the source are two in the JSON and one in the name the reader sees.
        QByteArray key;
        QByteArray value;  // raw JSON
        bool written;
    };
    const QByteArray text = "\"" + one + "\"";
    const Entry entries[] = {
        {"a plain name", "ok_1.png", text, true},
        {"two dots", "..", text, false},
        {"a parent path", "../x", text, false},
        {"a parent path with a backslash", "..\\\\x", text, false},
        {"two dots inside", "a..png", text, false},
        {"a space", "a b", text, false},
        {"120 characters", name120, text, true},
        {"121 characters", name121, text, false},
        {"empty", "", text, false},
        {"a slash", "a/b.png", text, false},
        {"not ASCII", "\xD8\xB5.png", text, false},
        {"a number", "num_1.png", "5", false},
        {"null", "null_1.png", "null", false},
        {"an object", "obj_1.png", "{\"a\":\"b\"}", false},
        {"not base64", "junk_1.png", "\"@@@@\"", false},
        {"base64 with junk after it", "tail_1.png", "\"" + one + "!\"", false},
        // No encoder ends on a lone 6-bit group, and the writer always pads.
        {"a leftover 6-bit group", "group_1.png", "\"AAAAA\"", false},
        {"a leftover group after whole ones", "group_2.png", "\"" + one + "A\"", false},
        {"the padding left off", "unpadded_1.png", "\"" + base64("on").chopped(1) + "\"", false},
        {"padded", "padded_1.png", "\"" + base64("on") + "\"", true},
        {"an upload marker", "ok_1.png.google.synced", "\"MQ==\"", false},
        {"an upload marker in capitals", "ok_1.png.google.SYNCED", "\"MQ==\"", false},
        {"a marker of a picture kept on the device", "big_1.png.google.kept", "\"MQ==\"", false},
        {"a PDF put aside", "doc_1.pdf.trashed", text, false},
        {"a temporary file", "ok_1.png.tmp", text, false},
        {"a numbered temporary file", "ok_1.png.tmp2", text, false},
        {"a device name", "CON.png", text, false},
        {"a PDF, stored plain", "doc_1.pdf", text, true},
        {"empty bytes", "empty_1.png", "\"\"", true},
    };
    QByteArray assets = "{";
    QStringList written;
    for (const Entry& e : entries) {
        // The text starts as a single brace, so a length above 1 means that an entry is already
        // there and a comma is due.
        assets += (assets.size() > 1 ? "," : "") + QByteArray("\"") + e.key + "\":" + e.value;
        if (e.written) {
            written << QString::fromUtf8(e.key);
        }
    }
    assets += "}";
    auto here = device();
    runSync(readBoardPackage(here->local.assets(), packageText(plainBoard(), assets)));
    written.sort();
    // The whole folder is compared with the entries marked as written. This shows both that a bad
    // entry leaves no file and that it does not stop the good ones after it.
    EXPECT_EQ(here->assetFiles(), written);
    EXPECT_EQ(here->asset(QStringLiteral("ok_1.png")), QByteArray("one"));
    EXPECT_EQ(test::readFile(here->assetPath(QStringLiteral("doc_1.pdf"))), QByteArray("one"));
    // An empty text is valid base64 for no bytes, so the asset is stored and reads back as present
    // but empty.
    EXPECT_EQ(here->asset(QStringLiteral("empty_1.png")), QByteArray());
}

// Names inside the board are outside input too.
TEST_F(PackageTest, PicturesNamingAnAssetNoPackageMayCarryAreLeftOut) {
    auto here = device();
    here->putAsset(QStringLiteral("resident_1.png"), "resident");
    BoardPage second;
    // bad3 has a good picture name and a bad PDF name, and one bad name is enough to leave the
    // element out. The assets of good2 are not in the package either, but their names are allowed,
    // so it stays.
    second.elements = {picture("bad3", QStringLiteral("page_1.png"), QStringLiteral("../../x.pdf")),
                       picture("good2", QStringLiteral("page_2.png"), QStringLiteral("doc_2.pdf")),
                       picture("bad4", QStringLiteral("resident_1.png.google.synced"))};
    BoardDocument board = boardWith(
        "b7",
        {picture("bad1", QStringLiteral("../x.png")), picture("good1", QStringLiteral("ok_1.png")),
         picture("bad2", QStringLiteral("a b.png")),
         std::make_shared<ConnectorElement>(QStringLiteral("c1"),
                                            ConnectorEnd{10, 10, QStringLiteral("bad1")},
                                            ConnectorEnd{90, 90, QStringLiteral("good1")})},
        {second});
    // The asset entry with the marker's name is forged as well, so both routes are tried at once:
    // the reference in the board and the entry in the package.
    const QByteArray package =
        packageText(boardToJson(board), R"({"ok_1.png":")" + base64("ok") +
                                            R"(","resident_1.png.google.synced":"MQ=="})");
    const BoardDocument read = runSync(readBoardPackage(here->local.assets(), package));
    QStringList ids;
    for (const ElementPtr& element : elementsOfAllPages(read)) {
        ids << element->id;
    }
    EXPECT_EQ(ids, (QStringList{"good1", "c1", "good2"}));
    // The connector's end at the picture left out stays where it was, unbound.
    const auto& connector = static_cast<const ConnectorElement&>(*read.elements.at(1));
    EXPECT_EQ(connector.start, (ConnectorEnd{10, 10, std::nullopt}));
    EXPECT_EQ(connector.end.target, QStringLiteral("good1"));
    EXPECT_EQ(read.strokes.size(), 1) << "the rest of the package is read";
    EXPECT_EQ(read.title, board.title);
    EXPECT_EQ(here->asset(QStringLiteral("ok_1.png")), QByteArray("ok"));
    // The forged marker would have kept the resident picture from ever being uploaded.
    EXPECT_FALSE(here->local.assets().isAssetSynced(QStringLiteral("resident_1.png"),
                                                    QStringLiteral("google")));
    EXPECT_EQ(here->assetFiles(), (QStringList{"ok_1.png", "resident_1.png"}));
}

TEST_F(PackageTest, AnAssetStoredWithOtherBytesIsNeverReplaced) {
    auto here = device();
    here->putAsset(QStringLiteral("img_1.png"), "same");
    here->putAsset(QStringLiteral("img_2.png"), "theirs");
    here->putAsset(QStringLiteral("photo.png"), "theirs too");
    here->putAsset(QStringLiteral("doc_3.pdf"), "their pdf");
    here->putAsset(QStringLiteral("plain"), "no extension");
    // The stem of 116 letters and ".png" already fill the 120 characters, so there is no room to
    // add a number without shortening the stem.
    const QString longName = QString(116, u'L') + QStringLiteral(".png");
    here->putAsset(longName, "long");
    // The sealed bytes are taken from disk before the import. Comparing them afterwards shows more
    // than reading the asset would: a rewrite with the same content would be noticed too.
    const QByteArray sameOnDisk = test::readFile(here->assetPath(QStringLiteral("img_1.png")));
    const QByteArray theirsOnDisk = test::readFile(here->assetPath(QStringLiteral("img_2.png")));

    BoardPage second;
    second.elements = {picture("pdf", QStringLiteral("page_3.png"), QStringLiteral("doc_3.pdf")),
                       picture("again", QStringLiteral("img_2.png"))};
    const BoardDocument board = boardWith(
        "b8",
        {picture("same", QStringLiteral("img_1.png")),
         picture("other", QStringLiteral("img_2.png")),
         picture("photo", QStringLiteral("photo.png")), picture("plain", QStringLiteral("plain")),
         picture("twice", QStringLiteral("dup_1.png")), picture("long", longName)},
        {second});
    // Written by hand because dup_1.png appears twice, which a JSON object type could not hold.
    // The first value has to win, and the second must be neither written over it nor given a fresh
    // name.
    const QByteArray assets = "{\"img_1.png\":\"" + base64("same") + "\",\"img_2.png\":\"" +
                              base64("mine") + "\",\"photo.png\":\"" + base64("my photo") +
                              "\",\"doc_3.pdf\":\"" + base64("my pdf") + "\",\"plain\":\"" +
                              base64("mine plain") + "\",\"dup_1.png\":\"" + base64("first") +
                              "\",\"dup_1.png\":\"" + base64("second") + "\",\"" +
                              longName.toLatin1() + "\":\"" + base64("my long") + "\"}";
    const BoardDocument read =
        runSync(readBoardPackage(here->local.assets(), packageText(boardToJson(board), assets)));

    // Identical bytes: kept, not even rewritten (a rewrite would seal them anew).
    EXPECT_EQ(test::readFile(here->assetPath(QStringLiteral("img_1.png"))), sameOnDisk);
    // Other bytes: the stored file stays as it was.
    EXPECT_EQ(test::readFile(here->assetPath(QStringLiteral("img_2.png"))), theirsOnDisk);
    EXPECT_EQ(here->asset(QStringLiteral("photo.png")), QByteArray("theirs too"));
    EXPECT_EQ(test::readFile(here->assetPath(QStringLiteral("doc_3.pdf"))), "their pdf");
    EXPECT_EQ(here->asset(QStringLiteral("plain")), QByteArray("no extension"));
    EXPECT_EQ(here->asset(longName), QByteArray("long"));
    EXPECT_EQ(here->asset(QStringLiteral("dup_1.png")), QByteArray("first"));

    QHash<QString, const ImageElement*> byId;
    for (const ElementPtr& element : elementsOfAllPages(read)) {
        // The cast holds because this board has nothing but pictures. The pointers belong to read,
        // so the map may be used only as long as read lives.
        byId.insert(element->id, static_cast<const ImageElement*>(element.get()));
    }
    ASSERT_EQ(byId.size(), 8);
    EXPECT_EQ(byId["same"]->assetName, QStringLiteral("img_1.png"));
    EXPECT_EQ(byId["twice"]->assetName, QStringLiteral("dup_1.png"));
    struct Fresh {
        const char* id;
        QString name;
        const char* pattern;
        QByteArray bytes;
    };
    // The fresh name keeps the extension and gets a new number: the old number in img_2.png is
    // replaced, while photo.png and plain have one added. For the long name, 99 letters, the
    // underscore, 16 digits and ".png" make 120 again, so the stem lost 17 letters.
    const Fresh fresh[] = {
        {"other", byId["other"]->assetName, "^img_\\d+\\.png$", "mine"},
        {"photo", byId["photo"]->assetName, "^photo_\\d+\\.png$", "my photo"},
        {"pdf", byId["pdf"]->pdfAsset.value_or(QString()), "^doc_\\d+\\.pdf$", "my pdf"},
        {"plain", byId["plain"]->assetName, "^plain_\\d+$", "mine plain"},
        // 120 characters at most: the stem gives way.
        {"long", byId["long"]->assetName, "^L{99}_\\d{16}\\.png$", "my long"},
    };
    for (const Fresh& f : fresh) {
        SCOPED_TRACE(f.id);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(f.pattern)).match(f.name).hasMatch())
            << f.name.toStdString();
        EXPECT_EQ(here->asset(f.name), f.bytes);
    }
    EXPECT_EQ(byId["again"]->assetName, byId["other"]->assetName)
        << "every reference follows the fresh name";
    // Only the PDF collided. The page picture of the same element had no entry in the package, so
    // its name has to stay as it was.
    EXPECT_EQ(byId["pdf"]->assetName, QStringLiteral("page_3.png"));
    EXPECT_EQ(test::readFile(here->assetPath(byId["pdf"]->pdfAsset.value_or(QString()))), "my pdf")
        << "a PDF stays plain under its fresh name";
}

// The import as a new board.

TEST_F(PackageTest, AnImportedBoardIsANewBoardWithItsThumbnail) {
    auto here = device();
    const QByteArray photo = test::pngBytes(30, 20, Qt::red);
    BoardDocument board = boardWith("b1", {picture("p1", QStringLiteral("img_1.png"))});
    const QByteArray package =
        packageText(boardToJson(board), "{\"img_1.png\":\"" + base64(photo) + "\"}");
    // Brought from milliseconds to microseconds, the unit of modifiedAt. Rounding goes down, so a
    // board stored right after this can't look older than it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    const QString first = runSync(storeImportedBoard(here->sync, package));
    const QString second = runSync(storeImportedBoard(here->sync, package));
    // The same package goes in twice in quick succession, and each import must still get an id of
    // its own, or the second would replace the first.
    EXPECT_NE(first, second);
    for (const QString& id : {first, second}) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^b\\d{16}$")).match(id).hasMatch());
        const std::optional<BoardDocument> stored = runSync(here->local.boards().loadBoard(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->title, board.title);
        EXPECT_GE(stored->modifiedAt, before);
        // The id and the time are the two values an import sets anew here. Putting the old ones
        // back into the stored board lets the whole text be compared, so any other change would
        // show.
        EXPECT_EQ(boardJsonText(copyBoardDocumentWith(
                      *stored, {.id = board.id, .modifiedAt = board.modifiedAt})),
                  boardJsonText(board))
            << "notebook, section, pages and the rest are kept";
        const std::optional<QByteArray> thumbnail = runSync(here->local.boards().readThumbnail(id));
        ASSERT_TRUE(thumbnail);
        EXPECT_TRUE(thumbnail->startsWith("\x89PNG"));
    }
    EXPECT_EQ(here->local.boards().boardFileNames().size(), 2);

    // An empty title gets the default one.
    board.title.clear();
    // A bare board file is enough here, as the title is all that changes.
    const QString untitled = runSync(storeImportedBoard(here->sync, boardToJson(board)));
    EXPECT_EQ(runSync(here->local.boards().loadBoard(untitled))->title,
              QStringLiteral("بدون عنوان"));

    // A refused package stores nothing.
    EXPECT_EQ(packageFailureOf(storeImportedBoard(here->sync, "[]")), kInvalid);
    // Three are the two imports from the package and the untitled one. The refused import before
    // this line must not have added a fourth.
    EXPECT_EQ(here->local.boards().boardFileNames().size(), 3);
}

// Written as this version writes boards, a later version's board would lose what that
// version added: it travels as its file's text, is imported as that text, and is never
// merged into another board in part.
TEST_F(PackageTest, ABoardOfANewerVersionTravelsAndIsImportedAsItsStoredText) {
    auto here = device();
    const test::StoredNewerBoard stored =
        test::storeNewerBoard(here->local, cipher_, QStringLiteral("b1"), QStringLiteral("أحدث"));
    const QByteArray package =
        runSync(buildBoardPackage(here->local.boards(), here->local.assets(), "b1"));
    test::expectCarriesStoredText(package, stored.text);
    // Exporting must not touch the stored file: the sealed bytes are the same as before, so the
    // board was not opened and saved again in this version's form.
    EXPECT_EQ(test::readFile(here->local.boards().boardFile("b1")), stored.sealed);

    auto elsewhere = device();
    // Reading such a package for its board is refused, as a board taken apart here would lose
    // members. storeImportedBoard() below takes the same package, because it keeps the text whole.
    EXPECT_EQ(packageFailureOf(readBoardPackage(elsewhere->local.assets(), package)),
              QStringLiteral("missing: ") + test::kNewerBoardRefused);
    EXPECT_EQ(elsewhere->assetFiles(), QStringList());

    // An asset of the same name with other bytes: the incoming one gets a fresh name, which
    // the stored text then gives.
    elsewhere->putAsset(QStringLiteral("mask_9.png"), "another mask");
    const QString id = runSync(storeImportedBoard(elsewhere->sync, package));
    const std::optional<BoardDocument> imported = runSync(elsewhere->local.boards().loadBoard(id));
    ASSERT_TRUE(imported);
    EXPECT_TRUE(writtenByNewerVersion(*imported));
    // What is left after taking away the two known names is the incoming mask under its fresh
    // name. Exactly one must remain: none would mean that it was dropped, two that something else
    // was written.
    QStringList fresh = elsewhere->assetFiles();
    fresh.removeAll(QStringLiteral("img_9.png"));
    fresh.removeAll(QStringLiteral("mask_9.png"));
    ASSERT_EQ(fresh.size(), 1) << fresh.join(u' ').toStdString();
    EXPECT_EQ(elsewhere->asset(fresh[0]), std::optional(QByteArray("mask")));
    EXPECT_EQ(elsewhere->asset(QStringLiteral("mask_9.png")),
              std::optional(QByteArray("another mask")));
    const QByteArray storedTime = formatIsoUtc(1'700'000'000'000'000).toUtf8();
    // If the time were not in the text, the replacement below would do nothing and the comparison
    // would fail for a reason hard to see. This stops the test at the cause instead.
    ASSERT_TRUE(stored.text.contains(storedTime));
    // The expected text is the stored one with three changes: the new id, the new time and the
    // fresh name of the mask. All the rest must match byte for byte, the members this version does
    // not know included.
    QByteArray expected = stored.text;
    expected.replace(R"("id":"b1")", R"("id":")" + id.toUtf8() + '"');
    expected.replace(storedTime, formatIsoUtc(imported->modifiedAt).toUtf8());
    expected.replace(R"("maskAsset":"mask_9.png")", R"("maskAsset":")" + fresh[0].toUtf8() + '"');
    EXPECT_EQ(runSync(elsewhere->local.boards().loadBoardText(id)), std::optional(expected));
    EXPECT_TRUE(runSync(elsewhere->local.boards().readThumbnail(id)));

    // A bare board file without a title: "Untitled" is added, the rest kept as it was.
    QByteArray untitled = stored.text;
    ASSERT_TRUE(untitled.contains(R"("title":"أحدث",)"));
    untitled.replace(R"("title":"أحدث",)", "");
    const QString second = runSync(storeImportedBoard(elsewhere->sync, untitled));
    EXPECT_NE(second, id);
    const std::optional<BoardDocument> titled =
        runSync(elsewhere->local.boards().loadBoard(second));
    ASSERT_TRUE(titled);
    // The mask's name is not changed this time. A bare board file brings no assets, so nothing
    // collides and the reference stays mask_9.png.
    QByteArray wanted = untitled;
    wanted.replace(R"("id":"b1")", R"("id":")" + second.toUtf8() + '"');
    wanted.replace(storedTime, formatIsoUtc(titled->modifiedAt).toUtf8());
    // The title goes right before the closing brace as the last member, which leaves the order of
    // the existing members as it was.
    wanted.insert(wanted.size() - 1, R"(,"title":"بدون عنوان")");
    EXPECT_EQ(runSync(elsewhere->local.boards().loadBoardText(second)), std::optional(wanted));
    EXPECT_EQ(elsewhere->local.boards().boardFileNames().size(), 2);
}

}  // namespace
}  // namespace velnor
