/*
 * Drives the sign-in block with clicks and key presses against a fake gateway on loopback, and
 * checks the widgets, the store behind them and the requests that arrive. Widgets are looked up by
 * object name, so those names are part of what the tests rely on. URLs the block opens are
 * collected in a list instead of reaching a browser. Replies come back through the Qt event loop,
 * so after an action that talks to the gateway a test waits for a condition before it checks the
 * outcome.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsDisclosureButton.hpp"
#include "ZembKit/ui/Credits/ZembCreditsSymbolView.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/ZembSpinner.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"
#include "ZembKit/ui/tests/support/ZembShellTestSupport.hpp"
#include "ZembKit/ui/tests/support/ZembTestClick.hpp"

namespace {

using json = nlohmann::json;

// Registered during static initialisation, so the temporary home is in place before the first test
// is set up. GoogleTest takes ownership of the object and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ZembTemporaryHomeEnvironment);

// Finds out whether something listens on a loopback port by making a real connection. It is closed
// at once, so the listener sees a peer that sends nothing.
bool acceptsConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return accepted;
}

class CreditsAuthBlock : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the block exists, so that store results posted to the main thread can
        // already run on the Qt event loop.
        installQtMainThreadPoster();
        ::setenv("SSL_CERT_FILE", gateway_.caCertificate().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembBundle::setMain({"ruv.idazezodu.credits-auth-tests", "Foo"});
        // Returning true reports the URL as opened. The handler captures this fixture and is
        // process-wide, so TearDown() has to remove it.
        ZembURLOpener::installHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        // The refresh after a sign-in also asks for the models; an empty catalogue lets it finish.
        gateway_.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()},
                                                              {"aliases", json::array()}}}}}});
        window_ = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window_.get());
        // The window is the parent and deletes the block, so block_ is a plain pointer that must
        // not be used after window_.reset().
        block_ = new ZembCreditsAuthBlock(*store_, accent_, ZembLanguage::en, true, window_.get());
        layout->addWidget(block_);
        layout->addStretch(1);
        window_->resize(360, 300);
        window_->show();
    }
    void TearDown() override {
        // The cancel comes before the release, so a poll answered here belongs to a sign-in that
        // has already been called off.
        store_->cancelPendingSignIn();
        gateway_.release("poll");
        // The block holds on to the store, so the window goes first, while the store is still
        // alive.
        window_.reset();
        ZembURLOpener::installHandler(nullptr);
        ::unsetenv("SSL_CERT_FILE");
        // Runs what is still queued while the fixture's members exist; left over, it would run
        // during a later test.
        zembFlushEvents();
    }

    // A missing child records a failure but still returns null, so a caller that wants to go on
    // has to check, as shown() and text() do.
    template <class T = QWidget>
    T* find(const char* name) const {
        T* found = block_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Visibility is asked relative to the block: a widget inside a hidden row counts as not shown,
    // while the state of the window plays no part.
    bool shown(const char* name) const {
        QWidget* widget = find(name);
        return widget && widget->isVisibleTo(block_);
    }
    // Looks for a button with a plain findChild() first, because find() would record a failure
    // whenever the name belongs to a label.
    QString text(const char* name) const {
        auto* button = block_->findChild<QAbstractButton*>(QString::fromLatin1(name));
        if (button)
            return button->text();
        QLabel* label = find<QLabel>(name);
        return label ? label->text() : QString();
    }
    void click(const char* name) { zembTestClick(*find<QAbstractButton>(name)); }
    // Replaces the field's content through the clipboard, as a user would. The last check demands
    // that the field keeps the text unchanged, blanks and line breaks included. A failed ASSERT
    // leaves only this helper; the calling test carries on.
    void paste(const QString& code) {
        QLineEdit* field = find<QLineEdit>("connectionCodeField");
        ASSERT_TRUE(zembFocus(field));
        zembPressKey(window_.get(), Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(code);
        zembPressKey(window_.get(), Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(field->text(), code);
    }

    // The order matters: the manager is built from the home's path and the gateway's URL, and the
    // store from the manager. Members are initialised from top to bottom and destroyed the other
    // way round.
    ZembTemporaryHome home_;
    ZembTestFakeGateway gateway_;
    ZembCreditsAccountManager manager_{home_.path() / ".local/share/Zembrakor", std::nullopt, gateway_.baseURL()};
    std::shared_ptr<ZembCreditsAccountStore> store_ = ZembCreditsAccountStore::make(manager_);
    QColor accent_ = QColor::fromRgb(0x38, 0xE8, 0xFF);
    std::unique_ptr<QWidget> window_;
    ZembCreditsAuthBlock* block_ = nullptr;
    std::vector<std::string> opened_;
};

TEST_F(CreditsAuthBlock, SignedOut) {
    EXPECT_FALSE(shown("switchAccount"));
    EXPECT_TRUE(shown("browserSignIn"));
    EXPECT_EQ(text("browserSignIn"), QStringLiteral("Sign In via Browser ↗"));
    EXPECT_EQ(find<ZembPrimaryButton>("browserSignIn")->symbol(), "safari");
    EXPECT_TRUE(find<QWidget>("browserSignIn")->isEnabled());
    EXPECT_FALSE(shown("pendingRow"));
    EXPECT_FALSE(shown("deviceRow"));
    EXPECT_TRUE(shown("otherOptions"));
    EXPECT_EQ(find<ZembCreditsDisclosureButton>("otherOptions")->label(),
              QStringLiteral("Other sign-in options (Device Code, Connection Code)"));
    EXPECT_FALSE(shown("options"));
    click("otherOptions");
    EXPECT_TRUE(shown("options"));
    EXPECT_EQ(find<ZembCreditsDisclosureButton>("otherOptions")->chevron()->symbol(), "chevron.down");
    EXPECT_EQ(text("deviceCode"), QStringLiteral("Device Code"));
    EXPECT_EQ(find<ZembGlassButton>("deviceCode")->symbol(), "qrcode");
    EXPECT_EQ(find<ZembGlassButton>("connectionCode")->symbol(), "key.fill");
    EXPECT_FALSE(shown("manualRow"));

    // The compact block and the full one are the same.
    ZembCreditsAuthBlock full(*store_, accent_, ZembLanguage::en, false);
    EXPECT_EQ(full.sizeHint(), ZembCreditsAuthBlock(*store_, accent_, ZembLanguage::en, true).sizeHint());
}

TEST_F(CreditsAuthBlock, BrowserSignInRunning) {
    click("browserSignIn");
    // The click sets this at once, so it needs no wait; the link for the browser arrives later and
    // does.
    EXPECT_TRUE(store_->isSigningIn().get());
    ASSERT_TRUE(zembWaitUntil([this] { return shown("openBrowser"); }));
    auto* browser = find<ZembPrimaryButton>("browserSignIn");
    EXPECT_FALSE(browser->isEnabled());
    EXPECT_TRUE(find<ZembSpinner>("browserSpinner")->isVisibleTo(browser));
    EXPECT_EQ(text("pendingText"), QStringLiteral("Complete sign-in in your browser…"));
    EXPECT_EQ(text("openBrowser"), QStringLiteral("Open Browser ↗"));
    EXPECT_EQ(text("cancelSignIn"), QStringLiteral("Cancel"));
    const std::string url = *store_->pendingConnectURL().get();
    // Starting the sign-in may already have opened the page, so the button's effect is measured
    // against the count before the click.
    const std::size_t before = opened_.size();
    click("openBrowser");
    ASSERT_EQ(opened_.size(), before + 1);
    EXPECT_EQ(opened_.back(), url);

    const int port = std::stoi(url.substr(url.find("127.0.0.1%3A") != std::string::npos
                                              ? url.find("127.0.0.1%3A") + 12
                                              : url.find("127.0.0.1:") + 10));
    EXPECT_TRUE(acceptsConnections(port));
    click("cancelSignIn");
    EXPECT_FALSE(store_->isSigningIn().get());
    // The store's flag drops with the click, but the listener closes and the row disappears a
    // little later, so both are waited for.
    ASSERT_TRUE(zembWaitUntil([&] { return !acceptsConnections(port); }));
    ASSERT_TRUE(zembWaitUntil([this] { return !shown("pendingRow"); }));
    EXPECT_TRUE(find<QWidget>("browserSignIn")->isEnabled());
    EXPECT_EQ(find<ZembPrimaryButton>("browserSignIn")->symbol(), "safari");
}

TEST_F(CreditsAuthBlock, DeviceSignInRunning) {
    struct Case {
        const char* complete;
        const char* plain;
        std::optional<std::string> opens;
    };
    // The complete link wins, an empty one falls back to the plain link, and if neither is a
    // usable URL the button to open it is hidden.
    const Case cases[] = {
        {"https://p.example/v?u=U", "https://p.example/v", "https://p.example/v?u=U"},
        {"", "https://p.example/v", "https://p.example/v"},
        {"not a url", "also not", std::nullopt},
    };
    // The reply to the token poll is held under the name "poll", which keeps the sign-in pending
    // while a case is checked. TearDown() releases it.
    gateway_.setReply("POST /v1/device/token",
                      {{"status", 400}, {"json", {{"error", "authorization_pending"}}}, {"hold", "poll"}});
    click("otherOptions");
    // The block keeps its "Copied" label through a cancel and a new code, so only the first case
    // sees "Copy".
    bool copied = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complete);
        gateway_.setReply("POST /v1/device/code",
                          {{"json", {{"device_code", "D"}, {"user_code", "WXYZ-1234"},
                                     {"verification_uri", c.plain}, {"verification_uri_complete", c.complete},
                                     {"expires_in", 600}, {"interval", 5}}}});
        click("deviceCode");
        ASSERT_TRUE(zembWaitUntil([this] { return shown("deviceRow"); }));
        EXPECT_FALSE(find<QWidget>("browserSignIn")->isEnabled());
        EXPECT_EQ(find<ZembPrimaryButton>("browserSignIn")->symbol(), "safari");
        EXPECT_FALSE(find<QWidget>("deviceCode")->isEnabled());
        EXPECT_EQ(text("pendingText"), QStringLiteral("Waiting for device approval in browser…"));
        EXPECT_FALSE(shown("openBrowser"));
        EXPECT_TRUE(shown("cancelSignIn"));
        EXPECT_EQ(text("userCode"), QStringLiteral("WXYZ-1234"));
        EXPECT_EQ(find<QLabel>("userCode")->palette().color(QPalette::WindowText), accent_);
        EXPECT_TRUE(find<QLabel>("userCode")->font().bold());
        // Copied stays, also for a new code.
        EXPECT_EQ(text("copyCode"), copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
        // Overwrites the code left by the case before; all cases use the same one, so a click that
        // copied nothing would otherwise pass.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        click("copyCode");
        copied = true;
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("WXYZ-1234"));
        EXPECT_EQ(text("copyCode"), QStringLiteral("Copied"));
        EXPECT_EQ(shown("openVerification"), c.opens.has_value());
        if (c.opens) {
            click("openVerification");
            EXPECT_EQ(opened_.back(), *c.opens);
        }
        click("cancelSignIn");
        // The next case clicks the device button again, which is disabled during a sign-in, so the
        // loop must not go on before this one has ended.
        ASSERT_TRUE(zembWaitUntil([this] { return !shown("deviceRow") && !shown("pendingRow"); }));
    }
}

TEST_F(CreditsAuthBlock, ConnectionCode) {
    click("otherOptions");
    click("connectionCode");
    EXPECT_TRUE(shown("manualRow"));
    EXPECT_TRUE(find<ZembGlassButton>("connectionCode")->isActive());
    EXPECT_EQ(find<QLineEdit>("connectionCodeField")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(find<QLineEdit>("connectionCodeField")->placeholderText(),
              QStringLiteral("Paste the connection code from portal.zembrakor.example (zcc_…)…"));
    auto* save = find<ZembPrimaryButton>("saveConnectionCode");
    EXPECT_FALSE(save->isEnabled());
    // Blanks and a line break alone do not count as a code.
    paste(QStringLiteral("  \n "));
    EXPECT_FALSE(save->isEnabled());

    // Refused: the row stays open with the text, the store holds the error.
    gateway_.setReply("GET /v1/me", {{"status", 401}});
    // The code is tried out by asking for the account with it, so the 401 set above is a refusal.
    paste(QStringLiteral(" tok "));
    EXPECT_TRUE(save->isEnabled());
    zembTestClick(*save);
    ASSERT_TRUE(zembWaitUntil([this] { return store_->lastError().get().has_value(); }));
    // The error is in the store first; the flush lets the block react before its state is checked.
    zembFlushEvents();
    EXPECT_TRUE(shown("manualRow"));
    EXPECT_EQ(find<QLineEdit>("connectionCodeField")->text(), QStringLiteral(" tok "));
    // The store had the code with its blanks and trimmed it.
    EXPECT_EQ(ZembTestFakeGateway::header(gateway_.requests().back(), "Authorization"), "Bearer tok");

    // Return in the field is the form's Save.
    gateway_.setReply("GET /v1/me", {{"json", {{"available_micros", 5}}}});
    // The refused code is still in the field, so the second try needs no new paste, only the
    // focus.
    ASSERT_TRUE(zembFocus(find<QLineEdit>("connectionCodeField")));
    zembPressKey(window_.get(), Qt::Key_Return);
    // The save ends with the store's refresh.
    ASSERT_TRUE(zembWaitUntil([this] { return store_->isSignedIn().get() && !store_->isRefreshing().get(); }));
    zembFlushEvents();
    EXPECT_TRUE(shown("switchAccount"));
    EXPECT_FALSE(shown("authButtons"));
    EXPECT_EQ(find<ZembCreditsDisclosureButton>("switchAccount")->label(), QStringLiteral("Switch Account"));
    // The sign-in empties the typed code and folds the options, so neither is left over when the
    // block is opened again below.
    EXPECT_TRUE(block_->uiState().manualTokenInput.isEmpty());
    EXPECT_FALSE(block_->uiState().showOtherOptions);
    click("switchAccount");
    EXPECT_TRUE(shown("authButtons"));
    // Switch Account brings back the buttons only; the options stay folded because the sign-in
    // reset them.
    EXPECT_FALSE(shown("options"));
    EXPECT_TRUE(find<QLineEdit>("connectionCodeField")->text().isEmpty());
}

TEST_F(CreditsAuthBlock, TurkishTexts) {
    // The block was built in English by SetUp(), so this tests that a later change of language
    // reaches its texts.
    block_->setLanguage(ZembLanguage::tr);
    EXPECT_EQ(text("browserSignIn"), QStringLiteral("Tarayıcı Üzerinden Giriş Yap ↗"));
    click("otherOptions");
    EXPECT_EQ(text("deviceCode"), QStringLiteral("Cihaz Koduyla Bağlan"));
    EXPECT_EQ(text("connectionCode"), QStringLiteral("Bağlantı Kodu Gir"));
    click("connectionCode");
    EXPECT_EQ(text("saveConnectionCode"), QStringLiteral("Kaydet"));
    EXPECT_EQ(find<QLineEdit>("connectionCodeField")->placeholderText(),
              QStringLiteral("portal.zembrakor.example adresindeki bağlantı kodunu yapıştırın (zcc_…)…"));
}

}  // namespace
