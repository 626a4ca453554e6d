/*
 * Builds the page that asks for agreement to two documents and passes the answer on. The tick box
 * reports to setAgreed, which keeps agreed_, the box and the agree button in step; acceptPolicy
 * then hands the acceptance to the AccessStore, while declining leaves the event loop. The two
 * document rows open a sheet over the page and change no state. The widgets are made without
 * wording, which retranslate puts in, so it can run only once they all exist.
 */
#include "library/consent_screen.h"

#include "base/detach.h"
#include "base/translation.h"
#include "library/policy_documents.h"
#include "render/icon_font.h"
#include "store/access_store.h"
#include "ui/app_logo.h"
#include "ui/app_theme.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTransform>
#include <QVBoxLayout>

namespace velnor {

namespace {

constexpr char16_t kIconArrowForward = 0xE5C8;

// A row with a text and a forward arrow, the arrow pointing the way the UI reads.
class DocumentRow : public QPushButton {
public:
    // The button's own text stays empty: a label and an arrow in a layout take its place, so the
    // arrow can sit at the far edge while the label stretches.
    explicit DocumentRow(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
        // The hover colour is written with its alpha first: 0F is 15 of 255, a tint of about 6
        // percent.
        setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 12px; }"
                                     "QPushButton:hover { background: #0F14213D; }")
                          .arg(QColor::fromRgba(chrome::border).name()) +
                      disabledButtonRule(u"QPushButton", ButtonLook::outlined));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 0, 12, 0);
        label_ = new QLabel(this);
        label_->setTextFormat(Qt::PlainText);
        QFont font = label_->font();
        font.setPixelSize(15);
        label_->setFont(font);
        arrow_ = new QLabel(this);
        arrow_->setObjectName(QStringLiteral("arrow"));
        arrow_->setFixedSize(20, 20);
        // Without this the labels, which cover most of the row, would be what the mouse hits
        // instead of the button below them.
        for (QWidget* part : {static_cast<QWidget*>(label_), static_cast<QWidget*>(arrow_)}) {
            part->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        layout->addWidget(label_, 1);
        layout->addWidget(arrow_);
    }

    // As the button has no text of its own, the accessible name is set here too; a screen reader
    // would otherwise find nothing to read. Call it again when the UI direction changes, because
    // the arrow's pixmap is chosen here.
    void setRowText(const QString& text) {
        label_->setText(text);
        setAccessibleName(text);
        QPixmap arrow =
            glyphIcon(kIconArrowForward, QColor::fromRgba(chrome::navy), 20).pixmap(20, 20);
        // A right-to-left layout swaps the places of label and arrow but leaves a pixmap as it is,
        // so the picture is flipped by scaling x by -1.
        if (uiTextDirection() == Qt::RightToLeft) {
            arrow = arrow.transformed(QTransform::fromScale(-1, 1));
        }
        arrow_->setPixmap(arrow);
        arrow_->setProperty("mirrored", uiTextDirection() == Qt::RightToLeft);
    }

private:
    QLabel* label_ = nullptr;
    QLabel* arrow_ = nullptr;
};

}  // namespace

// Nests a scroll area, a centring row and the column that holds the content. The stretch above and
// below the column's content centres it while the viewport is taller than it; otherwise the area
// keeps its minimum height and scrolls.
ConsentScreen::ConsentScreen(AccessStore& access, const QString& logoResource, QWidget* parent)
    : QWidget(parent), access_(access) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto* area = new QWidget(scroll);
    auto* centring = new QHBoxLayout(area);
    centring->setContentsMargins(24, 24, 24, 24);
    auto* columnWidget = new QWidget(area);
    columnWidget->setObjectName(QStringLiteral("consentColumn"));
    columnWidget->setMaximumWidth(maxWidth);
    // The 1:100:1 stretch gives the column nearly all the width until its maximum stops it. With
    // 1000 px inside the margins it takes 520 and the sides share the other 480, about 240 each.
    centring->addStretch(1);
    centring->addWidget(columnWidget, 100);
    centring->addStretch(1);
    scroll->setWidget(area);

    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addStretch(1);
    auto* logo = new AppLogo(
        84, logoResource.isEmpty() ? QString::fromUtf16(AppLogo::defaultResource) : logoResource,
        columnWidget);
    logo->setFixedSize(84, 84);
    column->addWidget(logo, 0, Qt::AlignHCenter);

    welcome_ = plainTextLabel({}, 22, true, columnWidget);
    welcome_->setAlignment(Qt::AlignCenter);
    column->addWidget(welcome_);
    intro_ = plainTextLabel({}, 14, false, columnWidget);
    intro_->setAlignment(Qt::AlignCenter);
    intro_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(chrome::slate).name()));
    column->addWidget(intro_);

    privacy_ = new DocumentRow(columnWidget);
    privacy_->setObjectName(QStringLiteral("privacy"));
    terms_ = new DocumentRow(columnWidget);
    terms_->setObjectName(QStringLiteral("terms"));
    column->addWidget(privacy_);
    column->addWidget(terms_);
    // A slot cannot await, so the sheet's coroutine is detached and goes on after the click
    // handler has returned.
    connect(privacy_, &QPushButton::clicked, this,
            [this] { detach(showPolicySheet(this, privacyPolicyDocument())); });
    connect(terms_, &QPushButton::clicked, this,
            [this] { detach(showPolicySheet(this, termsOfUseDocument())); });

    box_ = new QCheckBox(columnWidget);
    box_->setObjectName(QStringLiteral("agreeBox"));
    column->addWidget(box_);
    // setAgreed also uses agree_, which is made further down, so nothing may toggle the box before
    // then.
    connect(box_, &QCheckBox::toggled, this, &ConsentScreen::setAgreed);

    agree_ = dialogFilledButton(currentTheme().primary, std::nullopt, columnWidget);
    agree_->setObjectName(QStringLiteral("agree"));
    agree_->setMinimumHeight(48);
    agree_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    agree_->setCursor(Qt::PointingHandCursor);
    // Matches agreed_, which starts false; from here on setAgreed does the switching.
    agree_->setEnabled(false);
    column->addWidget(agree_);
    connect(agree_, &QPushButton::clicked, this, &ConsentScreen::acceptPolicy);

    decline_ = dialogTextButton(columnWidget);
    decline_->setObjectName(QStringLiteral("decline"));
    decline_->setCursor(Qt::PointingHandCursor);
    column->addWidget(decline_, 0, Qt::AlignHCenter);
    connect(decline_, &QPushButton::clicked, this, &ConsentScreen::declineAndExit);
    column->addStretch(1);

    watchUiLanguage(this, [this] { retranslate(); });
}

// Sets the direction first, since setRowText picks the arrow by the UI direction. The casts hold
// because the constructor makes both rows as DocumentRow; the header knows them just as
// QPushButton, the row type being local to this file.
void ConsentScreen::retranslate() {
    setLayoutDirection(uiTextDirection());
    welcome_->setText(translate(u"مرحباً بك في فيلنور"));
    intro_->setText(
        translate(u"قبل البدء، يُرجى قراءة سياسة الخصوصية وشروط الاستخدام والموافقة عليهما. لا يمكن "
                  u"استخدام فيلنور ولا ربط حسابك قبل الموافقة."));
    static_cast<DocumentRow*>(privacy_)->setRowText(translate(u"سياسة الخصوصية"));
    static_cast<DocumentRow*>(terms_)->setRowText(translate(u"شروط الاستخدام"));
    box_->setText(buttonText(translate(u"قرأت سياسة الخصوصية وشروط الاستخدام وأوافق عليهما")));
    agree_->setText(buttonText(translate(u"موافق ومتابعة")));
    decline_->setText(buttonText(translate(u"لا أوافق")));
}

// Reached from the box's toggled signal and from callers. For setAgreed(true) on an empty box,
// setChecked emits toggled and comes back in here with true; box and value now agree, so the inner
// call goes no deeper.
void ConsentScreen::setAgreed(bool agreed) {
    agreed_ = agreed;
    if (box_->isChecked() != agreed) {
        box_->setChecked(agreed);
    }
    agree_->setEnabled(agreed_);
}

// The disabled button already keeps a click from getting here, but the method is public, so the
// check also covers direct calls.
void ConsentScreen::acceptPolicy() {
    if (!agreed_) {
        return;
    }
    access_.acceptPolicy();
}

// exit() returns to its caller; the loop ends when control is back in it, so the rest of the click
// handling still runs.
void ConsentScreen::declineAndExit() {
    QCoreApplication::exit(0);
}

}  // namespace velnor
