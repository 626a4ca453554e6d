#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace velnor {

// A question in a modal dialog: the title, the text, a text button (`cancel`, "Cancel"
// when none) and a filled confirm button on `confirmColour`. Each text is made by its
// function (a translate() call), again whenever the language changes.
struct ConfirmQuestion {
    std::function<QString()> title;
    std::function<QString()> text;
    std::function<QString()> confirm;
    QColor confirmColour;
    std::function<QString()> cancel;
};

// True for the confirm button, false for the text button, nothing when the dialog was
// dismissed (Escape, the back key, a tap outside, the window going away).
QCoro::Task<std::optional<bool>> askQuestion(QWidget* context, ConfirmQuestion question);

// True only when the confirm button closes the dialog; everything else gives false.
QCoro::Task<bool> askToConfirm(QWidget* context, ConfirmQuestion question);

// A question without a title: `message` (a UI text, shown through translate()), a text
// button "إلغاء" giving false and a filled "متابعة" giving true; any other close gives
// nothing, which callers take as false.
QCoro::Task<std::optional<bool>> confirmContinueDialog(QWidget* context, QString message);

// The same question for what cannot be undone: the filled button is "حذف" in the danger
// colour (chrome::danger), so it reads as the destructive action it is.
QCoro::Task<std::optional<bool>> confirmDeleteDialog(QWidget* context, QString message);

}  // namespace velnor
