// The board reader: whatever it accepts, it writes, and what it writes reads back to the
// same board (the second write is the first, byte for byte).
#include "fuzz_target.h"

#include "model/board_json.h"

VELNOR_FUZZ_TARGET(board_reader) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<velnor::BoardDocument> board = velnor::tryBoardFromJson(text);
    if (!board) {
        return;
    }
    const QByteArray written = velnor::boardToJson(*board);
    const std::optional<velnor::BoardDocument> again = velnor::tryBoardFromJson(written);
    VELNOR_FUZZ_CHECK(again.has_value());
    VELNOR_FUZZ_CHECK(velnor::boardToJson(*again) == written);
    // The padded path reads the same text where it lies.
    QByteArray padded = written;
    padded.append(QByteArray(qsizetype(velnor::boardJsonPadding), ' '));
    const std::optional<velnor::BoardDocument> inPlace =
        velnor::tryBoardFromPaddedJson(QByteArrayView(padded).first(written.size()));
    VELNOR_FUZZ_CHECK(inPlace.has_value());
    VELNOR_FUZZ_CHECK(velnor::boardToJson(*inPlace) == written);
}
