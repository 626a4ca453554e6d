#pragma once

// How a screen tells the cloud's announcements, for the screens that do.
#include "cloud/cloud_service.h"
#include "support/manual_time.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"
#include "ui/snack_queue.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace velnor::test {

// A window as the app's: a screen stack filling it, its snack bar over it, on manual time.
struct StackWindow {
    ManualClock clock;
    ManualTimerSource timers{clock};
    QWidget window;
    SnackBarHost* snacks = new SnackBarHost(&window, timers);
    ScreenStack* stack = new ScreenStack(&window);

    StackWindow() {
        (new QVBoxLayout(&window))->addWidget(stack);
        window.resize(1000, 760);
    }
};

// The screen on top of `stack`, in the window whose snack bar shows `snacks` on `timers`,
// has just appeared with `waiting` announced before it did. Checks that it told `waiting`
// at once; that it tells one set while it shows, behind the message shown; and that one set
// while another screen covers it waits for it to show again. Each once, and each leaves the
// announcement none.
inline void expectAnnouncementsToldOnceWhileShown(CloudService& cloud, ScreenStack& stack,
                                                  SnackQueue& snacks, ManualTimerSource& timers,
                                                  const QString& waiting) {
    EXPECT_EQ(snacks.current(), waiting) << "told as it appeared";
    EXPECT_EQ(snacks.waiting(), 0);
    EXPECT_EQ(cloud.announcement.value(), std::nullopt);

    const QString whileShown = QStringLiteral("تمت مزامنة «الجبر» من جهاز آخر");
    cloud.announcement.setValue(whileShown);
    EXPECT_EQ(cloud.announcement.value(), std::nullopt);
    EXPECT_EQ(snacks.waiting(), 1) << "behind the message shown";
    timers.advance(SnackQueue::displayTime);
    EXPECT_EQ(snacks.current(), whileShown);

    auto covered = stack.push(new QWidget);
    const QString whileCovered = QStringLiteral("تعذر رفع «الفيزياء»، وستُرفع لاحقاً");
    cloud.announcement.setValue(whileCovered);
    EXPECT_EQ(cloud.announcement.value(), whileCovered) << "left for the screen shown";
    EXPECT_EQ(snacks.waiting(), 0);
    ASSERT_TRUE(stack.pop());
    EXPECT_EQ(cloud.announcement.value(), std::nullopt) << "told once it shows again";
    EXPECT_EQ(snacks.waiting(), 1);
    timers.advance(SnackQueue::displayTime);
    EXPECT_EQ(snacks.current(), whileCovered);
    timers.advance(SnackQueue::displayTime);
    EXPECT_EQ(snacks.current(), std::nullopt) << "and never again";
}

}  // namespace velnor::test
