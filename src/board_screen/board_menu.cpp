// The board menu and its dispatcher.
#include "base/detach.h"
#include "board_screen/board_screen.h"
#include "board_screen/top_bar.h"
#include "render/icon_font.h"
#include "store/panel_layout_store.h"

namespace velnor {

// One of the three actions is enough to offer the sheet, so the others may still be unset when it
// opens.
bool BoardScreen::shareSheetOffered() const {
    return !config_.limited && (shareCurrentBoard || receiveNotesIntoBoard || exportCurrentBoard);
}

// Built afresh on each call, so the entries follow the current state. Each id must have a branch
// in boardMenuAction, or choosing the entry does nothing.
QList<BoardMenuEntry> BoardScreen::buildBoardMenu() const {
    QList<BoardMenuEntry> entries;
    if (shareSheetOffered()) {
        entries.append({QStringLiteral("share"), u"مشاركة وتصدير", kIconShare});
    }
    entries.append({QStringLiteral("present"), u"وضع العرض", kIconSlideshow});
    // The divider belongs to this condition: a limited board goes from presenting straight to the
    // timeline entry, with no line between them.
    if (!config_.limited) {
        entries.append(BoardMenuEntry::divider());
        entries.append({QStringLiteral("layers"), u"الصفحات", kIconViewCarousel});
    }
    // The label names what a press will do, so it is the reverse of the current state.
    entries.append({QStringLiteral("timeline"),
                    timelineShown() ? u"إخفاء شريط الزمن" : u"إظهار شريط الزمن", kIconHistory});
    entries.append({QStringLiteral("background"), u"خلفية السبورة", kIconGridOn});
    entries.append(BoardMenuEntry::divider());
    entries.append({QStringLiteral("ui"), u"أماكن الأزرار", kIconOpenWith});
    entries.append({QStringLiteral("pen"), u"إعدادات القلم", kIconEdit});
    if (!config_.limited && boardTour) {
        entries.append({QStringLiteral("tour"), u"جولة تعريفية", kIconHelpOutline});
    }
    if (settingsScreen) {
        entries.append({QStringLiteral("settings"), u"الإعدادات", kIconSettings});
    }
    return entries;
}

// Takes more ids than buildBoardMenu creates, such as "qr", "receive" and "home". An unknown id
// falls through without effect.
void BoardScreen::boardMenuAction(const QString& id) {
    if (id == u"share") {
        openShareSheet();
    } else if (id == u"present") {
        togglePresentation();
    } else if (id == u"layers") {
        togglePagesPanel();
    } else if (id == u"timeline") {
        // Stores the opposite of what is visible at the current width, not of the stored setting,
        // so a press matches the label shown.
        layout_.setTimelineLayout(!timelineShown());
    } else if (id == u"background") {
        openBoardBackgroundSheet();
    } else if (id == u"ui") {
        openButtonPositionsSheet();
    } else if (id == u"pen") {
        openPenSettingsSheet();
    } else if (id == u"tour") {
        showBoardTour();
    } else if (id == u"settings") {
        openSettingsScreen();
    } else if (id == u"qr") {
        openShareChooser();
    } else if (id == u"shareBoard") {
        // shareSheetOffered does not promise that this particular action is set, so it is checked
        // again here, as are the receive and export actions below.
        if (shareCurrentBoard) {
            shareCurrentBoard();
        }
    } else if (id == u"receive") {
        if (receiveNotesIntoBoard) {
            receiveNotesIntoBoard();
        }
    } else if (id == u"exportImage" || id == u"exportPdf") {
        if (exportCurrentBoard) {
            // Both export ids share this branch: "exportPdf" passes true, "exportImage" false.
            exportCurrentBoard(id == u"exportPdf");
        }
    } else if (id == u"home") {
        // Leaving saves first and may ask the user, so it runs on after this method returns; a
        // second request meanwhile ends at once.
        detach(saveAndLeaveBoard());
    }
}

}  // namespace velnor
