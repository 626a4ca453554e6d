#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace velnor {

class AccessStore;
class CloudService;
class ElidedTextLabel;

// How a caller shows the account-link screen.
struct AccountLinkOptions {
    // Offers guest use (the start gate).
    bool allowGuest = false;
    // Replaces the default explanation; shown unchanged.
    std::optional<QString> subtitle;
    // Shows the back button, which runs it.
    std::function<void()> onBack;
    // Runs once, after the frame in which a provider was found active.
    std::function<void()> onLinked;
};

// What the screen shows for the stores' current values, without widgets.
struct AccountLinkView {
    struct Button {
        QString label;
        bool enabled = false;
    };

    QString subtitle;
    Button google;
    Button microsoft;
    bool waitingShown = false;
    // `lastError` unchanged.
    std::optional<QString> error;
    bool guestHintShown = false;
    bool guestBlockShown = false;
    Button guest;
    QString guestExplanation;
    bool guestExplanationShown = false;
    bool backShown = false;
};

// What a guest who has used up the guest boards may still do: on the board, the pen and the
// eraser; in the library, deleting. Described in these words wherever the limited mode is.
inline constexpr char16_t limitedGuestModeSummary[] =
    u"وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها.";

// The limited mode as the home banner and the five-boards page tell it: what remains, then
// how to leave it by signing in, or, where no provider is offered, that signing in is not
// available in this version.
QString limitedGuestModeText(const CloudService& cloud);

AccountLinkView accountLinkView(const AccessStore& access, const CloudService& cloud,
                                const AccountLinkOptions& options, bool busy);

// The screen that links a Google Drive or OneDrive account, or lets a new user go on as a
// guest. Follows the access store, the active provider, the last error and the UI language.
// The stores must outlive it. UI thread.
class AccountLinkScreen : public QWidget {
    Q_OBJECT

public:
    AccountLinkScreen(AccessStore& access, CloudService& cloud, AccountLinkOptions options,
                      QWidget* parent = nullptr);

    bool busy() const { return busy_; }
    bool linkedReported() const { return linkedReported_; }
    const AccountLinkView& view() const { return view_; }

    // Signs in with the provider; a failure stays in the cloud's `lastError`.
    QCoro::Task<> signInFromAccountScreen(QString providerId);
    void continueAsGuest();

    // The parts tests reach.
    QPushButton* providerButton(const QString& providerId) const;
    QPushButton* guestButton() const { return guest_; }
    QPushButton* backButton() const { return back_; }
    QWidget* waitingRow() const { return waiting_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* guestHintLabel() const { return guestHint_; }
    ElidedTextLabel* guestExplanationLabel() const { return guestExplanation_; }
    ElidedTextLabel* subtitleLabel() const { return subtitle_; }
    QLabel* titleLabel() const { return title_; }

private:
    void rebuild();

    AccessStore& access_;
    CloudService& cloud_;
    AccountLinkOptions options_;
    bool busy_ = false;
    bool linkedReported_ = false;
    AccountLinkView view_;

    QLabel* title_ = nullptr;
    ElidedTextLabel* subtitle_ = nullptr;
    QPushButton* google_ = nullptr;
    QPushButton* microsoft_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* waitingText_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* guestHint_ = nullptr;
    QWidget* guestBlock_ = nullptr;
    QPushButton* guest_ = nullptr;
    ElidedTextLabel* guestExplanation_ = nullptr;
    QPushButton* back_ = nullptr;
};

}  // namespace velnor
