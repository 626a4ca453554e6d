#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velnor {

class AccessStore;

// Asks for the acceptance of the privacy policy and the terms of use before first use. Laid
// out in the UI direction, centred and at most 520 px wide, scrolling when needed. Its one
// state, `agreed`, starts false and is never stored. UI thread.
class ConsentScreen : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 520;

    // `access` must outlive the screen; `logoResource` is the application logo's picture.
    explicit ConsentScreen(AccessStore& access, const QString& logoResource = {},
                           QWidget* parent = nullptr);

    bool agreed() const { return agreed_; }
    void setAgreed(bool agreed);
    // Stores the current terms version; the start gate moves on when told.
    void acceptPolicy();
    // Nothing is open yet: ends the event loop with exit code 0, which ends the program.
    static void declineAndExit();

    QPushButton* privacyRow() const { return privacy_; }
    QPushButton* termsRow() const { return terms_; }
    QCheckBox* agreeBox() const { return box_; }
    QPushButton* agreeButton() const { return agree_; }
    QPushButton* declineButton() const { return decline_; }

private:
    void retranslate();

    AccessStore& access_;
    bool agreed_ = false;
    QLabel* welcome_ = nullptr;
    QLabel* intro_ = nullptr;
    QPushButton* privacy_ = nullptr;
    QPushButton* terms_ = nullptr;
    QCheckBox* box_ = nullptr;
    QPushButton* agree_ = nullptr;
    QPushButton* decline_ = nullptr;
};

}  // namespace velnor
