#pragma once

#include <QApplication>

#include <memory>

#include "ZembDNS/App/ZembDNSCommands.hpp"
#include "ZembDNS/Studio/ZembDNSStudioView.hpp"
#include "ZembDNS/tests/support/ActionsTestFixture.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"

// The QApplication exists before any member of a tab test is made.
struct StudioApplicationFirst {
    StudioApplicationFirst() { studioApplication(); }
};

// A configuration tab in the studio window over a real view model in a temporary home,
// with a recording desktop (file panels, clipboard, opener). Tests change `config` and
// then open a tab; the studio builds the tab view as the application does, with the
// program's command actions.
class TabTestFixture : private StudioApplicationFirst, public ActionsTestFixture {
protected:
    void TearDown() override {
        view.reset();
        commands.reset();
        ActionsTestFixture::TearDown();
    }

    // Starts the view model (first call) and shows `tab` in the studio window.
    void openTab(VEZIzarevTab tab) {
        if (!viewModel)
            start();
        viewModel->setSelectedTab(tab);
        if (!view) {
            commands = std::make_unique<ZembDNSCommands>(*viewModel, [] {});
            view = std::make_unique<ZembDNSStudioView>(*viewModel, commands->studioActions());
            view->resize(ZembDNSStudioView::defaultSize);
            view->show();
        }
        settle();
    }
    // Leaves the tab and comes back: a new tab view with a fresh form state.
    void reopenTab() {
        const VEZIzarevTab tab = viewModel->selectedTab();
        viewModel->setSelectedTab(tab == VEZIzarevTab::shieldQueries ? VEZIzarevTab::encryptedDNS
                                                                     : VEZIzarevTab::shieldQueries);
        viewModel->setSelectedTab(tab);
        settle();
    }
    template <class Tab>
    Tab* tabView() const {
        return qobject_cast<Tab*>(view->tabContent());
    }
    // A control of the shown tab by its object name.
    template <class Widget>
    Widget* control(const char* objectName) const {
        return view->tabContent()->findChild<Widget*>(QString::fromLatin1(objectName));
    }

    std::unique_ptr<ZembDNSCommands> commands;
    std::unique_ptr<ZembDNSStudioView> view;
};
