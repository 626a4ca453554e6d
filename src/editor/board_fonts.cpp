#include "editor/board_fonts.h"

#include "base/life_token.h"
#include "editor/board_controller.h"
#include "editor/text_tool.h"
#include "platform/web_font_loader.h"
#include "render/element_painters.h"

#include <QStringList>

#include <exception>

namespace velnor {

namespace {

bool isDefaultFamily(const QString& family) {
    return family == u"Default";
}

}  // namespace

// The loader keeps the set of families it has registered; that is the set of loaded fonts.
bool isBoardFontLoaded(const QString& family) {
    return webFontLoader().isLoaded(family);
}

QCoro::Task<bool> ensureFontLoaded(const QString& familyRef) {
    // Copied before the first suspension: the caller's string may be a temporary.
    const QString family = familyRef;
    if (isDefaultFamily(family) || isBoardFontLoaded(family)) {
        co_return false;
    }
    try {
        WebFontLoader& loader = webFontLoader();
        const bool ok = co_await loader.request(family);
        if (!ok) {
            co_return false;
        }
        co_await loader.waitForPendingFontLoads();
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> loadBoardFonts(BoardController& controllerRef) {
    BoardController* const controller = &controllerRef;
    const LifeWatch alive = controller->lifeWatch();
    QStringList families{controller->textTool().textFont};
    for (const ElementPtr& element : controller->currentPageElements()) {
        if (const auto* text = elementAs<TextElement>(element.get())) {
            if (!families.contains(text->fontFamily)) {
                families.append(text->fontFamily);
            }
        }
    }
    bool anyLoaded = false;
    for (const QString& family : families) {
        const bool loaded = co_await ensureFontLoaded(family);
        anyLoaded = anyLoaded || loaded;
    }
    if (!anyLoaded) {
        co_return;
    }
    // The caches hold layouts of every board, so they go even when this one has closed.
    clearTextCaches();
    if (!alive) {
        co_return;
    }
    for (const ElementPtr& element : controller->currentPageElements()) {
        if (auto* text = elementAs<TextElement>(element.get())) {
            fitTextElementSize(*text);
        }
    }
    controller->notifyIfAlive(contentTopic);
}

}  // namespace velnor
