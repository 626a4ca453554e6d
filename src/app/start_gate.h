#pragma once

#include "app/start_gate_logic.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace velnor {

class AccessStore;
class CloudService;

// The first page of the main window. Decides again whenever the access store, the active
// provider or the cloud's ready flag changes, and shows the loading page, the consent
// screen, the account-link screen or the home screen. UI thread.
class StartGate : public QWidget {
    Q_OBJECT

public:
    // Builds the page for a decision; the gate owns what it returns and replaces it when
    // the decision changes. The pages default to the built-in ones.
    using PageFactory = std::function<QWidget*(StartGatePage)>;

    StartGate(AccessStore& access, CloudService& cloud, PageFactory pages = nullptr,
              QWidget* parent = nullptr);

    // How the home screen is made: once, when the gate first decides on it; the gate keeps
    // it while it shows another page, so the library comes back as it was left. Without it
    // the home page is a plain one.
    void setHomeScreen(std::function<QWidget*()> build);
    // The home screen once built, else null.
    QWidget* homeScreen() const { return home_; }

    StartGatePage currentPage() const { return page_; }
    QWidget* currentPageWidget() const { return widget_; }

private:
    void decide();
    QWidget* builtInPage(StartGatePage page);

    AccessStore& access_;
    CloudService& cloud_;
    PageFactory pages_;
    QStackedLayout* layout_;
    StartGatePage page_ = StartGatePage::loading;
    QPointer<QWidget> widget_;
    bool decided_ = false;
    std::function<QWidget*()> buildHome_;
    QPointer<QWidget> home_;
};

}  // namespace velnor
