#pragma once

#include <QAbstractButton>
#include <QButtonGroup>
#include <QIcon>
#include <QList>
#include <QWidget>

namespace velnor {

// A row of checkable segments of which exactly one is checked at any time, that one with
// `checkMark` beside its label. Choosing a segment emits chosen(); whoever holds the control
// stores the value and calls setCurrent. The labels are shown as given.
class SegmentedControl : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList& labels, QIcon checkMark = {},
                              QWidget* parent = nullptr);

    int current() const { return group_.checkedId(); }
    void setCurrent(int index);
    QAbstractButton* segment(int index) const { return group_.button(index); }

Q_SIGNALS:
    void chosen(int index);

private:
    QButtonGroup group_;
    QIcon checkMark_;
};

}  // namespace velnor
