// The credits views for review.
//   ZembCreditsGallery --out DIR        one PNG per named state, each from a real credits store
//                                       fed by the loopback fake gateway of the tests.
//   ZembCreditsGallery --gateway URL    the header pill (its click opens the wallet) and the
//                                       blocks in a window over the real store, against a
//                                       gateway at URL (its token in a temporary account folder
//                                       unless ZEMBRAKOR_ACCOUNT_DIR names one).
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetEditorBlock.hpp"
#include "ZembKit/ui/Credits/ZembAppBudgetSummaryBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsAuthBlock.hpp"
#include "ZembKit/ui/Credits/ZembCreditsHeaderPill.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsWalletPopover.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const ZembProductPalette ground = ZembProductPalette::allCases().front();
// The width of the content alone; pages add a margin of 14 on both sides, which makes 352.
constexpr int panelWidth = 324;

// Pumps the event loop until the condition holds, or returns false after 20 seconds. The condition
// is tested first, so one that already holds costs no event handling. Each wait lasts at most 50
// ms, which keeps the deadline checked even when no event arrives.
bool runUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(20000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// Sends a press and a release to the widget's centre, bypassing the window system. The release
// reports no held buttons because Qt's button state describes the moment after the event.
void click(QWidget* widget) {
    const QPointF centre = QRectF(widget->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, widget->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
}

// Types at the cursor, so callers select the old text first and the first character replaces it.
// Dropping the focus at the end finishes the edit as leaving the field would.
void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    for (QChar character : text) {
        for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(kind, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(field, &event);
        }
    }
    field->clearFocus();
}

QLabel* errorBanner(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("lastError"));
    // Plain text keeps markup in an error message from being rendered; it is shown as it was
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ZembTextStyle::systemFont(11, QFont::Normal));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZembGlassTokens::danger());
    label->setPalette(palette);
    return label;
}

// The two blocks as an embedding view shows them: summary, editor, and the store's last error.
class CreditsPanel : public QWidget {
public:
    // Keeps a reference to the store, which must therefore outlive the panel. The child widgets
    // and the observer belong to the panel through Qt's parent link.
    CreditsPanel(ZembCreditsAccountStore& store, ZembLanguage language, QWidget* parent = nullptr)
        : QWidget(parent), store_(store), language_(language) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        summary_ = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, language, this);
        stack->addWidget(summary_);
        editor_ = new ZembAppBudgetEditorBlock(store, language, this);
        stack->addWidget(editor_);
        error_ = errorBanner(this);
        stack->addWidget(error_);
        auto* observer = new ZembCreditsStoreObserver(store, this);
        connect(observer, &ZembCreditsStoreObserver::changed, this, &CreditsPanel::refresh);
        // Fills the panel at once, without waiting for the store's first change.
        refresh();
    }
    ZembAppBudgetEditorBlock* editor() const { return editor_; }

private:
    // Runs on each change the observer reports and rebuilds everything shown from the store's
    // present state. Without an error the banner is hidden and emptied, so an old message can't
    // linger.
    void refresh() {
        summary_->showStore(store_, language_);
        const auto& error = store_.lastError().get();
        error_->setVisible(error.has_value());
        error_->setText(error ? QString::fromStdString(*error) : QString());
    }

    ZembCreditsAccountStore& store_;
    ZembLanguage language_;
    ZembAppBudgetSummaryBlock* summary_;
    ZembAppBudgetEditorBlock* editor_;
    QLabel* error_;
};

// The content on the kit's ground, padded, at the panel's width.
bool save(QWidget* content, const QString& path) {
    // The page lives on the stack and adopts the content through its layout, so the content is
    // deleted when this function returns. Callers must pass a heap widget without another owner
    // and not touch it afterwards.
    ZembGroundBackground page(ground);
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->addWidget(content);
    const int width = panelWidth + 28;
    page.resize(width, page.hasHeightForWidth() ? page.heightForWidth(width) : page.sizeHint().height());
    page.show();
    QCoreApplication::processEvents();
    // Measured a second time because showing the page applies styles and fonts, which can change
    // the height that wrapped text needs at this width.
    page.resize(width, page.hasHeightForWidth() ? page.heightForWidth(width) : page.sizeHint().height());
    QCoreApplication::processEvents();
    // The resting look: no control shows the focus ring the window gave its first one.
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    const bool saved = page.grab().save(path, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", path.toUtf8().constData());
    return saved;
}

// Returns a block without a parent; it belongs to the caller until a layout or save() adopts it.
ZembAppBudgetSummaryBlock* summaryOf(const ZembCreditsAccountStore& store, ZembLanguage language) {
    auto* summary = new ZembAppBudgetSummaryBlock(QString(), std::nullopt, {}, language);
    summary->showStore(store, language);
    return summary;
}

// Builds the account reply for GET /v1/me. A null budget leaves the key out altogether instead of
// sending a null. With 1000 micros to a credit, 12345678 micros is a balance of 12345.678 credits.
json profile(const json& budget, const json& warnings = json::array()) {
    json body = {{"available_micros", 12345678}, {"credit_unit_micros", 1000}, {"email", "a@b.example"},
                 {"budget_warnings", warnings}};
    if (!budget.is_null())
        body["current_app_budget"] = budget;
    return body;
}

// Takes the shots in a fixed order over one store, one manager and one gateway, so each block
// starts from the account state the previous one left. Moving a block means setting its reply and
// token again. Results are gathered with &=, which doesn't short-circuit, so a failed shot doesn't
// stop the later ones and only turns the exit code to 1.
int writeShots(const QString& folder) {
    ZembTemporaryHome home;
    ZembTestFakeGateway gateway;
    ::setenv("SSL_CERT_FILE", gateway.caCertificate().c_str(), 1);
    // The name matches the app in the budget replies below.
    ZembBundle::setMain({"ruv.idazezodu.credits-gallery", "ZembDNS"});
    ZembCreditsAccountManager manager(home.path() / "account", std::nullopt, gateway.baseURL());
    // Saved before the first refresh, so the profile shots begin with an account that has a token.
    manager.saveToken("gallery");
    const std::shared_ptr<ZembCreditsAccountStore> store = ZembCreditsAccountStore::make(manager);
    // These replies serve the whole run. The profile reply is left out because show() sets it anew
    // for each state.
    gateway.setScript({{"GET /v1/ai/models",
                        {{"json", {{"credit_unit_micros", 1000}, {"providers", json::array()}, {"aliases", json::array()}}}}},
                       {"PUT /v1/app-budgets", {{"json", json::object()}}}});
    // Swaps the profile reply, refreshes the store and waits for the callback. True means that the
    // refresh ended in time, not that the store accepted the profile. The body is handed over
    // before the refresh starts, so the request can't meet the previous one.
    auto show = [&](const json& body) {
        gateway.setReply("GET /v1/me", {{"json", body}});
        bool done = false;
        store->refresh([&done] { done = true; });
        return runUntil([&done] { return done; });
    };

    // Near the daily cap: 41.5 of 50 credits is 83 percent, the figure the first warning names.
    // The monthly side, 612 of 1500.5, is about 41 percent.
    const json nearCap = {{"app", "ZembDNS"},          {"daily_limit_credits", 50},  {"monthly_limit_credits", 1500.5},
                          {"spent_today_credits", 41.5}, {"spent_month_credits", 612}, {"near_limit", true}};
    const json warnings = json::array(
        {{{"kind", "daily_limit"}, {"severity", "warning"}, {"app", "ZembDNS"},
          {"message", "ZembDNS has used 83% of its daily cap."}},
         {{"kind", "balance"}, {"severity", "critical"}, {"message", "Wallet balance is below the low-balance threshold."}}});
    bool ok = true;
    ok &= show(profile(nearCap, warnings));
    ok &= save(summaryOf(*store, ZembLanguage::en), folder + "/credits-budget-summary.png");
    ok &= save(summaryOf(*store, ZembLanguage::tr), folder + "/credits-budget-summary-tr.png");
    ok &= show(profile(nullptr));
    {
        // Filled while the profile has no budget at all. The block below it is filled after the
        // next show(), from a budget that has spending but no caps, so one picture holds both
        // cases.
        auto* summary = summaryOf(*store, ZembLanguage::en);
        auto* stack = new QWidget;
        auto* layout = new QVBoxLayout(stack);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(16);
        layout->addWidget(summary);
        ok &= show(profile({{"app", "ZembDNS"}, {"spent_today_credits", 12.5}, {"spent_month_credits", 230.25}}));
        layout->addWidget(summaryOf(*store, ZembLanguage::en));
        ok &= save(stack, folder + "/credits-budget-no-cap.png");
    }

    // The starting caps for the three editor shots: 250 a day and 1500.5 a month.
    ok &= show(profile({{"app", "ZembDNS"}, {"daily_limit_credits", 250}, {"monthly_limit_credits", 1500.5},
                        {"spent_today_credits", 40}, {"spent_month_credits", 312}}));
    // Drives a panel inside a temporary shown page and then photographs it on a fresh one. The
    // drive step needs a live, laid-out panel for its clicks and focus changes; save() builds the
    // final page with the usual margins.
    auto editorShot = [&](const QString& name, const std::function<void(CreditsPanel&)>& drive) {
        auto* panel = new CreditsPanel(*store, ZembLanguage::en);
        ZembGroundBackground page(ground);
        auto* layout = new QVBoxLayout(&page);
        layout->addWidget(panel);
        page.resize(panelWidth + 28, 400);
        page.show();
        QCoreApplication::processEvents();
        // The editor is opened by a click on its header, so every drive step starts with the
        // fields on show.
        click(panel->editor()->findChild<QWidget*>(QStringLiteral("header")));
        drive(*panel);
        layout->removeWidget(panel);
        // Takes the panel back from the temporary page, which would otherwise delete it as a
        // child. save() then becomes its owner.
        panel->setParent(nullptr);
        ok &= save(panel, folder + "/" + name);
    };
    editorShot(QStringLiteral("credits-budget-editor-open.png"), [](CreditsPanel&) {});
    editorShot(QStringLiteral("credits-budget-editor-invalid.png"), [](CreditsPanel& panel) {
        auto* daily = panel.editor()->findChild<QLineEdit*>(QStringLiteral("dailyField"));
        daily->selectAll();
        // A dot for thousands and a comma for decimals, typed into an English editor; the shot is
        // meant to show this input being turned down.
        type(daily, QStringLiteral("1.000,5"));
        click(panel.editor()->findChild<QWidget*>(QStringLiteral("saveCaps")));
    });
    editorShot(QStringLiteral("credits-budget-editor-saved.png"), [&](CreditsPanel& panel) {
        auto* monthly = panel.editor()->findChild<QLineEdit*>(QStringLiteral("monthlyField"));
        monthly->selectAll();
        type(monthly, QStringLiteral("2 000"));
        // The gateway's next profile carries what was saved.
        gateway.setReply("GET /v1/me", {{"json", profile({{"app", "ZembDNS"}, {"daily_limit_credits", 250},
                                                          {"monthly_limit_credits", 2000}, {"spent_today_credits", 40},
                                                          {"spent_month_credits", 312}})}});
        // The new reply has to be in place before this click, because a profile fetched after the
        // save would otherwise bring back the old monthly cap of 1500.5.
        click(panel.editor()->findChild<QWidget*>(QStringLiteral("saveCaps")));
        // Saving is asynchronous, so the shot waits for the confirmation itself. The comparison is
        // with the exact English text, so rewording that message makes this wait time out and the
        // run fail.
        ok &= runUntil([&panel] {
            auto* message = panel.editor()->findChild<QLabel*>(QStringLiteral("message"));
            return message->isVisibleTo(panel.editor()) && message->text() == QStringLiteral("App limits updated.");
        });
    });

    // The pill in its four states, side by side.
    ZembURLOpener::installHandler([](const std::string&) { return true; });
    const QColor accent = QColor::fromRgb(0x38, 0xE8, 0xFF);
    // A balance of 1250 credits. The other two states are copies with one change each: a warning
    // added, or the balance set to zero.
    const json healthy = {{"available_micros", 1250000}, {"credit_unit_micros", 1000}, {"email", "a@b.example"}};
    json warning = healthy;
    warning["budget_warnings"] = json::array({{{"kind", "daily"}, {"severity", "warning"}, {"message", "Near the daily cap."}}});
    json critical = healthy;
    critical["available_micros"] = 0;
    {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        // The signed-out pill comes first and needs a refresh after the token is gone, so that the
        // store notices.
        manager.clearLocalToken();
        bool done = false;
        store->refresh([&done] { done = true; });
        ok &= runUntil([&done] { return done; });
        auto pillNow = [&] {
            auto* pill = new ZembCreditsHeaderPill(*store, accent, ZembLanguage::en);
            // A pill keeps following the store: a still copy of this state for the sheet.
            QLabel* still = new QLabel;
            // The pill is never shown or placed in a layout, so nothing else would give it its
            // size before the grab.
            pill->resize(pill->sizeHint());
            still->setPixmap(pill->grab());
            delete pill;
            layout->addWidget(still);
        };
        pillNow();
        manager.saveToken("gallery");
        // The token is back by now, and each body is loaded before its pill is drawn, which fixes
        // the order in the row.
        for (const json& body : {healthy, warning, critical}) {
            ok &= show(body);
            pillNow();
        }
        layout->addStretch(1);
        ok &= save(row, folder + "/credits-pill-states.png");
    }

    // Photographs the popover as its own window, without the page and margins save() adds. It is
    // measured before and after showing, since the first size can predate its final layout, and
    // deleted here because nothing else owns it.
    auto popoverShot = [&](const QString& name, ZembLanguage language, const std::function<void(QWidget&)>& drive) {
        auto* popover = new ZembCreditsWalletPopover(*store, accent, language);
        drive(*popover);
        popover->resize(popover->sizeHint());
        popover->show();
        QCoreApplication::processEvents();
        popover->resize(popover->sizeHint());
        QCoreApplication::processEvents();
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        const bool saved = popover->grab().save(folder + "/" + name, "PNG");
        std::printf("%s %s\n", saved ? "wrote" : "could not write", (folder + "/" + name).toUtf8().constData());
        ok &= saved;
        delete popover;
    };
    // Reuses the near-cap budget but only the first warning, so the critical balance message stays
    // out of this shot. The held 2000000 micros are 2000 credits.
    json signedIn = {{"available_micros", 12345678}, {"held_micros", 2000000}, {"credit_unit_micros", 1000},
                     {"email", "a@b.example"}, {"current_app_budget", nearCap},
                     {"budget_warnings", json::array({warnings[0]})}};
    ok &= show(signedIn);
    // Shown, the popover only refreshes an account five minutes old: this one is fresh.
    popoverShot(QStringLiteral("credits-popover-signed-in.png"), ZembLanguage::en, [](QWidget&) {});
    popoverShot(QStringLiteral("credits-popover-signed-in-tr.png"), ZembLanguage::tr, [](QWidget&) {});
    manager.clearLocalToken();
    {
        bool done = false;
        store->refresh([&done] { done = true; });
        ok &= runUntil([&done] { return done; });
    }
    popoverShot(QStringLiteral("credits-popover-signed-out.png"), ZembLanguage::en, [](QWidget&) {});
    manager.saveToken("gallery");
    // The token was saved again just before, so this failure belongs to an account with a token
    // and differs from the signed-out state.
    gateway.setReply("GET /v1/me", {{"status", 502},
                                    {"body", "Bad gateway: the credits service did not answer in time; please try "
                                             "again in a minute."}});
    {
        bool done = false;
        store->refresh([&done] { done = true; });
        // Checks only that the refresh finished; the 502 is the answer wanted here and doesn't
        // count against the run.
        ok &= runUntil([&done] { return done; });
    }
    popoverShot(QStringLiteral("credits-popover-error.png"), ZembLanguage::en, [](QWidget&) {});
    manager.clearLocalToken();
    {
        bool done = false;
        store->refresh([&done] { done = true; });
        ok &= runUntil([&done] { return done; });
    }

    // The sign-in block while each kind of sign-in waits.
    auto signInShot = [&](const QString& name, const std::function<bool()>& waiting) {
        // The caller starts the sign-in first. The block is then built over the same store, and
        // the picture waits until the store holds the pending value that the condition names.
        auto* block = new ZembCreditsAuthBlock(*store, accent, ZembLanguage::en, true);
        ok &= runUntil(waiting);
        QCoreApplication::processEvents();
        ok &= save(block, folder + "/" + name);
    };
    store->startOneClickSignIn();
    signInShot(QStringLiteral("credits-signin-browser-waiting.png"),
               [&] { return store->pendingConnectURL().get().has_value(); });
    // Ends the browser sign-in before the device one begins, so the next block doesn't show both.
    store->cancelPendingSignIn();
    gateway.setReply("POST /v1/device/code",
                     {{"json", {{"device_code", "D"}, {"user_code", "WXYZ-2841"},
                                {"verification_uri", "https://portal.zembrakor.example/cihaz"},
                                {"verification_uri_complete", "https://portal.zembrakor.example/cihaz?kod=WXYZ-2841"},
                                {"expires_in", 600}, {"interval", 5}}}});
    // The poll's reply is held under a name until it is released below, which keeps the device
    // sign-in waiting while the picture is taken.
    gateway.setReply("POST /v1/device/token",
                     {{"status", 400}, {"json", {{"error", "authorization_pending"}}}, {"hold", "poll"}});
    store->startDeviceSignIn();
    signInShot(QStringLiteral("credits-signin-device-code.png"),
               [&] { return store->pendingDeviceSignIn().get().has_value(); });
    store->cancelPendingSignIn();
    // Let go only after the sign-in was cancelled, so the late reply finds no sign-in in progress.
    gateway.release("poll");
    ZembURLOpener::installHandler(nullptr);

    ::unsetenv("SSL_CERT_FILE");
    return ok ? 0 : 1;
}

// Opens the interactive window and returns the event loop's exit code. Locals are destroyed in
// reverse order, so their order matters: the window and its widgets go first, then the store and
// manager they use, and the temporary home last.
int runWindow(const QString& gatewayURL) {
    std::optional<ZembTemporaryHome> home;
    std::optional<fs::path> accountFolder;
    // With the variable set, the folder stays empty and no temporary home is made, which leaves
    // the choice of folder to the manager.
    if (!std::getenv("ZEMBRAKOR_ACCOUNT_DIR")) {
        home.emplace();
        accountFolder = home->path() / "account";
    }
    ZembCreditsAccountManager manager(accountFolder, std::nullopt, gatewayURL.toStdString());
    const std::shared_ptr<ZembCreditsAccountStore> store = ZembCreditsAccountStore::make(manager);
    ZembGroundBackground window(ground);
    window.setWindowTitle(QStringLiteral("Credits views"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* header = new QHBoxLayout;
    header->addStretch(1);
    header->addWidget(new ZembCreditsHeaderPill(*store, QColor::fromRgb(0x38, 0xE8, 0xFF), std::nullopt, &window));
    layout->addLayout(header);
    layout->addWidget(new CreditsPanel(*store, ZembLanguage::current(), &window));
    layout->addStretch(1);
    window.resize(panelWidth + 28, 520);
    window.show();
    // Asked for after the window is shown, so the window doesn't wait for the gateway. The limit
    // of 300 seconds is five minutes.
    store->refreshIfStale(300);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The style and the main-thread poster are in place before either mode creates a store or a
    // widget.
    ZembGlassStyle::apply(ground);
    installQtMainThreadPoster();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--out"))
        return writeShots(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == QStringLiteral("--gateway"))
        return runWindow(arguments[2]);
    // Any other combination of arguments ends here with code 2, which keeps wrong usage apart from
    // the 1 of a failed shot.
    std::fprintf(stderr, "usage: %s --out <folder> | --gateway <url>\n", argv[0]);
    return 2;
}
