/*
 * Builds one checkable button per label in an exclusive group, with the label's index as the
 * button's id. Toggles move the check mark, while clicks alone emit chosen().
 */
#include "ui/segmented_control.h"

#include "base/translation.h"
#include "ui/centred_button.h"

#include <QHBoxLayout>

#include <utility>

namespace velnor {

SegmentedControl::SegmentedControl(const QStringList& labels, QIcon checkMark, QWidget* parent)
    : QWidget(parent), checkMark_(std::move(checkMark)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    group_.setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        // The check mark stays beside the label however wide the segment grows.
        auto* button = new CentredToolButton(this);
        button->setText(buttonText(labels[i]));
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_.addButton(button, i);
        row->addWidget(button);
    }
    connect(&group_, &QButtonGroup::buttonToggled, this, [this](QAbstractButton* button, bool on) {
        button->setIcon(on ? checkMark_ : QIcon());
    });
    // Comes after the toggle connection, so that the first segment gets its check mark.
    setCurrent(0);
    connect(&group_, &QButtonGroup::idClicked, this, &SegmentedControl::chosen);
}

void SegmentedControl::setCurrent(int index) {
    // An index without a segment, such as 0 with no labels, finds no button and changes nothing.
    if (QAbstractButton* button = group_.button(index)) {
        button->setChecked(true);
    }
}

}  // namespace velnor
