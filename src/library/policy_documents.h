#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace velnor {

struct PolicySection {
    QString heading;
    QStringList paragraphs;
    bool operator==(const PolicySection&) const = default;
};

// One of the two legal documents. Its texts are Arabic and are never translated; only the
// English title serves where a title in the UI language is needed.
struct PolicyDocument {
    QString id;  // "privacy" or "terms"
    QString titleAr;
    QString titleEn;
    QList<PolicySection> sections;
    bool operator==(const PolicyDocument&) const = default;
};

// The documents as the application ships them, read once from its resources.
const PolicyDocument& privacyPolicyDocument();
const PolicyDocument& termsOfUseDocument();
// True while the shipped wording is the interim draft and not the approved text.
bool policyDocumentsAreDraft();

// The platforms with an appendix of their own: where the data lives and what the program
// relies on differ.
enum class PolicyPlatform { windows, linuxSystem };
PolicyPlatform thisPolicyPlatform();

// The appendix for `platform` (this one unless given): the privacy one for the privacy
// policy, the terms one for any other document.
const PolicySection& platformAppendix(const PolicyDocument& document, PolicyPlatform platform);
const PolicySection& platformAppendix(const PolicyDocument& document);
// A copy of `document` with its platform appendix as the last section.
PolicyDocument withPlatformAppendix(const PolicyDocument& document);

// A wrapping plain-text label in a font of `pixels` logical pixels, as the legal sheet,
// the consent screen and the settings screen write their texts.
QLabel* plainTextLabel(const QString& text, int pixels, bool bold, QWidget* parent);

inline constexpr char16_t policyLastUpdated[] = u"آخر تحديث: 07-10-2026";
inline constexpr char16_t policyArabicOnlyNote[] =
    u"The full legal text is available in Arabic only.";

// The content of the draggable sheet that shows one document, always right to left, each
// text laid out in its own direction; the documents stay Arabic in every language. Its
// height is a share of the window's: 85 % at first, dragged by its handle between 50 % and
// 95 %.
class PolicySheet : public QWidget {
    Q_OBJECT

public:
    static constexpr double initialShare = 0.85;
    static constexpr double smallestShare = 0.5;
    static constexpr double largestShare = 0.95;

    // `document` is shown as given; showPolicySheet adds the appendix.
    explicit PolicySheet(PolicyDocument document, QWidget* parent = nullptr);

    const PolicyDocument& document() const { return document_; }
    double share() const { return share_; }
    void setShare(double share);
    QWidget* handle() const { return handle_; }
    // Shown only while the UI language is not Arabic.
    QLabel* arabicOnlyNote() const { return note_; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PolicyDocument document_;
    double share_ = initialShare;
    QWidget* handle_ = nullptr;
    QLabel* note_ = nullptr;
    int dragStartY_ = 0;
    double dragStartShare_ = 0;
    bool dragging_ = false;
};

// Shows the document with its platform appendix in a modal bottom sheet over the window of
// `context`; a tap outside closes it. Ends when it closes.
QCoro::Task<> showPolicySheet(QWidget* context, PolicyDocument document);

}  // namespace velnor
