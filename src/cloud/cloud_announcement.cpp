#include "cloud/cloud_announcement.h"

#include "cloud/cloud_service.h"
#include "ui/snack_bar_host.h"

#include <QEvent>
#include <QWidget>

namespace velnor {

namespace {

class AnnouncementTeller : public QObject {
public:
    AnnouncementTeller(QWidget* screen, CloudService& cloud)
        : QObject(screen), screen_(screen), cloud_(cloud) {
        screen->installEventFilter(this);
        connect(&cloud.announcement, &Notifier::changed, this, &AnnouncementTeller::tell);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == screen_ && event->type() == QEvent::Show) {
            tell();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void tell() {
        const std::optional<QString> text = cloud_.announcement.value();
        if (!text || !screen_->isVisible() || !SnackBarHost::of(screen_)) {
            return;
        }
        cloud_.announcement.setValue(std::nullopt);
        showSnack(screen_, *text);
    }

    QWidget* screen_;
    CloudService& cloud_;
};

}  // namespace

void tellCloudAnnouncements(QWidget* screen, CloudService& cloud) {
    new AnnouncementTeller(screen, cloud);
}

}  // namespace velnor
