#pragma once

#include <QPlainTextEdit>

namespace velnor {

// A multi-line field whose text runs and aligns as the board shows it: the first deciding
// letter sets the direction and the side; a text without one, an empty field too, takes the
// widget's layout direction, so the caret starts at the start of the UI. UI thread.
class DirectionFollowingEdit : public QPlainTextEdit {
public:
    explicit DirectionFollowingEdit(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void followTextDirection();
};

}  // namespace velnor
