#pragma once

#include "base/timer.h"
#include "model/stroke.h"

#include <QCoroTask>
#include <QList>
#include <QWidget>

#include <chrono>
#include <optional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace velnor {

class ColorSample;
class ColorSpectrumPicker;
class PreferencesStore;

// One colour of the library: a 30 px square with 6 px corners filled with its colour,
// ringed in blue while it is the selected colour. A tap emits tapped; with long presses on,
// holding it for longPressDelay emits longPressed instead (and the release is no tap). A
// press that wanders off the swatch is neither. Never takes the keyboard focus.
class ColorSwatch : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 30;
    static constexpr std::chrono::milliseconds longPressDelay{500};

    ColorSwatch(Argb color, bool longPresses, TimerSource& timers, QWidget* parent = nullptr);

    Argb color() const { return color_; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

Q_SIGNALS:
    void tapped(Argb color);
    void longPressed(Argb color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Argb color_;
    bool longPresses_;
    bool selected_ = false;
    bool pressed_ = false;
    Timer holdTimer_;
};

// The colour library: tabs "Spectrum", "Palette" and "Saved", and under them the initial and
// the selected colour, "Save color to library", "Cancel" and "Done". Picking a colour only
// changes the selection; saving adds it to the store's saved colours and stays open; a long
// press on a saved colour removes it from the store. The dialog never touches the recent
// colours. It is the content of a modal (showColorLibraryDialog); its size follows the
// window it is shown over. `store` and `timers` must outlive it. UI thread.
class ColorLibraryDialog : public QWidget {
    Q_OBJECT

public:
    static constexpr Argb selectionBlue = 0xFF1976D2;

    ColorLibraryDialog(Argb initial, PreferencesStore& store, TimerSource& timers,
                       QWidget* parent = nullptr);

    Argb initialColor() const { return initial_; }
    Argb selectedColor() const { return selected_; }
    // Selects `color` everywhere in the dialog; the spectrum is told unless it sent it.
    void selectColor(Argb color);

    QTabBar* tabBar() const { return tabs_; }
    QStackedWidget* pages() const { return pages_; }
    ColorSpectrumPicker* picker() const { return picker_; }
    const QList<ColorSwatch*>& paletteSwatches() const { return paletteSwatches_; }
    const QList<ColorSwatch*>& savedSwatches() const { return savedSwatches_; }
    const QList<ColorSwatch*>& recentSwatches() const { return recentSwatches_; }
    // The empty texts of the saved tab, shown while their list is empty.
    QLabel* savedEmptyLabel() const { return savedEmpty_; }
    QLabel* recentEmptyLabel() const { return recentEmpty_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }

    // min(W − 32, 420) × min(H − 48, 660) for the window (W × H) it is shown over, less the
    // modal panel's margins.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSize windowSize() const;
    void retranslate();
    void rebuildSaved();
    void fitToWindow();
    void fitSaveButton();

    Argb initial_;
    Argb selected_;
    PreferencesStore& store_;
    TimerSource& timers_;

    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    ColorSpectrumPicker* picker_ = nullptr;
    QList<ColorSwatch*> paletteSwatches_;
    QList<ColorSwatch*> savedSwatches_;
    QList<ColorSwatch*> recentSwatches_;
    QWidget* savedPage_ = nullptr;
    QLabel* savedHeading_ = nullptr;
    QLabel* recentHeading_ = nullptr;
    QWidget* savedFlow_ = nullptr;
    QWidget* recentFlow_ = nullptr;
    QLabel* savedEmpty_ = nullptr;
    QLabel* recentEmpty_ = nullptr;
    ColorSample* selectedSquare_ = nullptr;
    QHBoxLayout* bottomRow_ = nullptr;
    QHBoxLayout* actionsRow_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* done_ = nullptr;
};

// Shows the colour library over the window of `context` and resumes with the selected
// colour on "Done", or nothing on "Cancel", Escape or a tap outside. `store` and `timers`
// must outlive the dialog.
QCoro::Task<std::optional<Argb>> showColorLibraryDialog(QWidget* context, Argb initial,
                                                        PreferencesStore& store,
                                                        TimerSource& timers);

}  // namespace velnor
