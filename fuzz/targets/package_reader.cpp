// The board package reader (exported files, backup entries, local-network shares), fed a
// package: what it accepts carries only asset names a package may carry, once each, and the
// same board and assets written again as a package, or the board alone as a board file, read
// back the same.
#include "fuzz_target.h"

#include "library/board_package.h"
#include "library/board_package_limits.h"
#include "model/board_json.h"

#include <QSet>

namespace velnor::fuzz::package_reader {

// The package format as the exporter writes it. Asset names are safe names: no escapes.
QByteArray packageText(const ParsedBoardPackage& package) {
    QByteArray text = R"({"format":"velnor","version":1,"board":)" + boardToJson(package.board) +
                      R"(,"assets":{)";
    for (qsizetype i = 0; i < package.assets.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += '"' + package.assets[i].first.toLatin1() + R"(":")" +
                package.assets[i].second.toBase64() + '"';
    }
    return text + "}}";
}

void expectSame(const std::optional<ParsedBoardPackage>& read, const ParsedBoardPackage& as) {
    VELNOR_FUZZ_CHECK(read.has_value());
    VELNOR_FUZZ_CHECK(boardToJson(read->board) == boardToJson(as.board));
    VELNOR_FUZZ_CHECK(read->assets == as.assets);
}

}  // namespace velnor::fuzz::package_reader

VELNOR_FUZZ_TARGET(package_reader) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<velnor::ParsedBoardPackage> read = velnor::parseBoardPackage(bytes);
    if (!read) {
        return;
    }
    VELNOR_FUZZ_CHECK(read->assets.size() <= velnor::maxPackageAssets);
    QSet<QString> names;
    for (const auto& [name, asset] : read->assets) {
        VELNOR_FUZZ_CHECK(velnor::isPackageAssetName(name));
        VELNOR_FUZZ_CHECK(!names.contains(name));
        names.insert(name);
    }
    expectSame(velnor::parseBoardPackage(packageText(*read)), *read);
    expectSame(velnor::parseBoardPackage(velnor::boardToJson(read->board)), {read->board, {}});
}
