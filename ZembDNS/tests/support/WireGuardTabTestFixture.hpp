#pragma once

#include <QAbstractButton>
#include <QLineEdit>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ZembDNS/Tabs/WireGuard/SplitTunnelCalculatorCard.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardProfilesTabView.hpp"
#include "ZembDNS/Tabs/WireGuard/WireGuardStudioCard.hpp"
#include "ZembDNS/tests/support/TabTestFixture.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/config/WireGuardConfigEngine.hpp"

// Counts the times config.json is replaced in a folder (the store writes a temporary
// file and renames it), so a test counts saves where they land.
class ConfigReplacements {
public:
    // Without a watch it would count nothing and read as "no save": it says why instead
    // (an inotify instance is a per-user resource that a loaded machine can run out of).
    explicit ConfigReplacements(const std::filesystem::path& folder)
        : descriptor_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(descriptor_, 0) << "no inotify instance: " << std::strerror(errno);
        if (descriptor_ >= 0)
            EXPECT_GE(::inotify_add_watch(descriptor_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0)
                << "no inotify watch: " << std::strerror(errno);
    }
    ~ConfigReplacements() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    ConfigReplacements(const ConfigReplacements&) = delete;
    ConfigReplacements& operator=(const ConfigReplacements&) = delete;

    // Replacements seen so far.
    int count() {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(descriptor_, buffer, sizeof buffer);
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && std::string(event->name) == "config.json")
                    ++count_;
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count_;
    }

private:
    int descriptor_;
    int count_ = 0;
};

// The WireGuard tab in the studio over a real view model, with helpers that act as the
// user does: typing into a field, committing a number field, pressing a button.
class WireGuardTabTestFixture : public TabTestFixture {
protected:
    void openWireGuard() { openTab(VEZIzarevTab::wireGuardProfiles); }
    WireGuardProfilesTabView* tab() const { return tabView<WireGuardProfilesTabView>(); }
    WireGuardStudioCard* studio() const { return tab()->wireGuardStudioCard(); }
    SplitTunnelCalculatorCard* split() const { return tab()->splitTunnelCalculatorCard(); }
    template <class Widget>
    Widget* part(const QWidget* card, const char* objectName) const {
        auto* widget = card->findChild<Widget*>(QString::fromLatin1(objectName));
        EXPECT_NE(widget, nullptr) << objectName;
        return widget;
    }
    bool shown(const QWidget* widget) const { return widget && widget->isVisibleTo(view.get()); }

    // Queued redraws run, and a save handed to the background writer has landed.
    void settle() {
        TabTestFixture::settle();
        ASSERT_TRUE(runEventsUntil([&] { return !viewModel->isSavingConfigInBackground(); }));
        TabTestFixture::settle();
    }

    // Every keystroke writes the whole text through, as a line edit reports it.
    void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
        settle();
    }
    // Typed, then Return or focus loss.
    void commit(QLineEdit* field, const QString& text) {
        field->setText(text);
        field->setModified(true);
        emit field->editingFinished();
        settle();
    }
    void press(QAbstractButton* button) {
        ASSERT_TRUE(button);
        button->click();
        settle();
    }

    // A tunnel with a valid private key, one peer without a server key.
    static WireGuardConfig tunnel(std::string name) {
        WireGuardInterface interface;
        interface.privateKey = WireGuardConfigEngine::generateKeypair().privateKeyBase64;
        interface.addresses = {"10.66.66.2/32"};
        interface.dnsServers = {"127.0.0.1"};
        interface.mtu = 1420;
        return WireGuardConfig::make(zembMakeUUID(), std::move(name), interface);
    }
    static ZembProcessResult shell(const std::string& script, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> all = {"-c", script, "sh"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return ZembProcessRunner::run("/bin/sh", all);
    }
    // A server public key made by WireGuard's own tool.
    static std::string wgPublicKey() {
        const auto result = shell("wg genkey | wg pubkey");
        EXPECT_EQ(result.exitCode, 0) << result.stderrString();
        std::string key = result.stdoutString();
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
            key.pop_back();
        return key;
    }
};
