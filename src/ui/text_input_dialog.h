#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace velnor {

// Asks for one line of text in a modal dialog over the window of `context`: the title as
// heading, a focused single-line field holding `initialText` with `hint` shown while it is
// empty, "Cancel" and a filled "Done". Gives the text exactly as typed (untrimmed) on Done
// or Enter, nothing on Cancel, Escape, the back key or a tap outside. `title` and `hint`
// are UI texts (their Arabic wording or a translation), shown through translate() again
// whenever the language changes; `initialText` is shown as given. UI thread.
QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget* context, QString hint,
                                                        QString title, QString initialText = {});

// The action buttons the small dialogs and screens share. A text button in the theme's
// primary colour; a filled one on `background`, whose pressed, hovered and focused states
// lay `foreground` over it at 10 %, 8 % and 10 % (without a foreground, the theme's text
// colour on primary, and no overlays); an outlined one, its label in primary within a 1 px
// outline. All are stadium-shaped, take the text they are given as is, and look disabled
// while they are (disabledButtonRule).
QPushButton* dialogTextButton(QWidget* parent = nullptr);
QPushButton* dialogFilledButton(QColor background, std::optional<QColor> foreground = {},
                                QWidget* parent = nullptr);
QPushButton* dialogOutlinedButton(QWidget* parent = nullptr);

enum class ButtonLook { filled, outlined, text };

// The style sheet rule that gives the buttons `selector` names the disabled look of the
// current theme while they are disabled: the label in disabledContentColor, and for a
// filled button the fill, for an outlined one the outline, in disabledContainerColor.
// Goes last in a sheet, so that it wins over :hover, :focus and the like.
QString disabledButtonRule(QStringView selector, ButtonLook look);

// The heading of the small dialogs: 22-pixel type, wrapped, and plain text, since headings
// may carry a user's names.
QLabel* dialogHeading(QWidget* parent);

// The style sheet of an outlined text field of the small dialogs, for the widgets that
// `selector` names: a 1 px outline, 2 px in the theme's primary colour while focused.
QString outlinedFieldStyleSheet(QStringView selector, QStringView padding);

}  // namespace velnor
