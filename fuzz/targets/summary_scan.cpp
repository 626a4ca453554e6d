// The library's summary of a board text against the full reader: whatever the full reader
// accepts, the summary shows as the board's own summary. The scan answers by itself mostly
// for text shaped as the writer writes it, so the board written back is summarised too.
// (The summary may stand where the full reader refuses: the inside of strokes and elements
// is not read.)
#include "fuzz_target.h"

#include "model/board_json.h"

namespace velnor::fuzz::summary_scan {

void expectSummaryOf(QByteArrayView text, const BoardDocument& board) {
    const std::optional<BoardSummary> summary = tryBoardSummaryFromJson(text);
    VELNOR_FUZZ_CHECK(summary.has_value());
    VELNOR_FUZZ_CHECK(*summary == summaryOf(board));
}

}  // namespace velnor::fuzz::summary_scan

VELNOR_FUZZ_TARGET(summary_scan) {
    const QByteArrayView text(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<velnor::BoardDocument> board = velnor::tryBoardFromJson(text);
    if (!board) {
        // Refused or not, it must not crash.
        (void)velnor::tryBoardSummaryFromJson(text);
        return;
    }
    expectSummaryOf(text, *board);
    expectSummaryOf(velnor::boardToJson(*board), *board);
}
