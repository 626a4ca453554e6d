#pragma once

#include "base/timer.h"
#include "library/tours.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

class BoardController;

// Where a card of `size` goes beside `target` inside `area`, clear of `cleared` (the
// target or a bar around it) and of `alsoClear`: below, above, then on the start side and
// the end side (by `direction`), each centred on the target as far as the area allows and
// `gap` from what it keeps clear and the area's edges. None when no side has the room.
std::optional<QRect> placeBeside(QSize size, const QRect& target, const QRect& cleared,
                                 const QRect& area, Qt::LayoutDirection direction, int gap = 8,
                                 const QList<QRect>& alsoClear = {});

// The white raised card of a guided tour over its screen: sized to its content, at most
// `maxWidth` wide, beside what the step points at when it shows and there is room; else
// centred, `side` from both edges, `top` from the top (or `bottom` from the bottom when
// top is negative), or where it is nearest to that and clear of the target. It covers
// none of the shown chrome the step names where there is room. It follows its parent's size and
// where its target moves, and is rebuilt when the UI language changes. Finishing or skipping marks
// its tour done in `file` and runs `close`, once. UI thread.
class TourCard : public QFrame {
    Q_OBJECT

public:
    struct Placement {
        int maxWidth = 400;
        int side = 8;
        int top = 64;
        int bottom = 24;
    };

    TourCard(Placement placement, std::function<void()> close, JsonSettingsFile file,
             QWidget* parent);

    // Re-places the card in its parent after a rebuild or a resize.
    void place();
    // Re-places it once the events under way are done: what it points at may just be
    // coming or going.
    void placeSoon();
    // The same, only when by then the card points at another widget than it stands beside:
    // for changes that seldom move what it points at.
    void placeSoonIfTargetChanges();
    // The shown widget the current step points at, or none.
    QWidget* target() const;

protected:
    // Replaces the content with the header (icon, title, "i / n"), the text and `bottomRow`.
    void showStep(const TourStep& step, int index, int count, QLayout* bottomRow);
    // Builds the content again for the current state.
    virtual void rebuild() = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool closed() const { return closed_; }
    // Stores `doneKey` as done and runs `close`; nothing once closed.
    void closeTour(const char16_t* doneKey);

private:
    void watch(QWidget* shown);

    Placement placement_;
    QStringList targets_;
    QStringList keepClear_;
    QList<QPointer<QWidget>> watched_;
    // What the card was last placed beside (besideTarget_), whether it still lives or not.
    QPointer<QWidget> placedBeside_;
    std::optional<QRect> placedArea_;
    bool besideTarget_ = false;
    bool placeDue_ = false;
    bool targetMoved_ = false;
    std::function<void()> close_;
    JsonSettingsFile file_;
    bool closed_ = false;
    QWidget* content_ = nullptr;
};

// The board tour over a board screen: walks buildTourSteps, and on steps with a measure
// watches the controller and moves on one second after the task was done. Its steps are
// built when it starts (again in the new language when the language changes, with the
// same count); a tour shown again is a new card. `close` runs when it is
// finished or skipped; `timers` and the tour file outlive it.
class BoardTour : public TourCard {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds advanceDelay{1000};

    BoardTour(std::shared_ptr<BoardController> controller, bool audioEnabled,
              QStringList offeredProviders, std::function<void()> close, TimerSource& timers,
              JsonSettingsFile file, QWidget* parent);
    ~BoardTour() override;

    const QList<TourStep>& steps() const { return steps_; }
    int index() const { return index_; }
    int baseline() const { return baseline_; }
    bool stepDone() const { return stepDone_; }
    bool advanceTimerActive() const { return advanceTimer_.isActive(); }

    void startTourStep();
    void onTourBoardChanged();
    void advanceTour();
    void finishBoardTour();

protected:
    void rebuild() override;

private:
    void buildTourOverlay();

    std::shared_ptr<BoardController> controller_;
    bool audioEnabled_;
    QStringList offeredProviders_;
    QList<TourStep> steps_;
    int index_ = 0;
    int baseline_ = 0;
    bool stepDone_ = false;
    Timer advanceTimer_;
    QMetaObject::Connection changed_;
};

// The home tour over the home screen: homeTourSteps, rebuilt on every build, and no
// measures. `close` runs when it is finished or skipped.
class HomeTour : public TourCard {
    Q_OBJECT

public:
    HomeTour(QStringList offeredProviders, std::function<void()> close, JsonSettingsFile file,
             QWidget* parent);

    int index() const { return index_; }
    int stepCount() const;
    void nextStep();
    void finishHomeTour();

protected:
    void rebuild() override;

private:
    void buildHomeTourOverlay();

    QStringList offeredProviders_;

    int index_ = 0;
};

}  // namespace velnor
