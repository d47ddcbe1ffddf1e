/*
 * Puts the settings card into each of its named review states and passes every state to the
 * caller's shot callback, together with a lambda that prepares the card. The lambdas work on the
 * real widgets: a key is typed as key events and saved by clicking the button. Four states are
 * taken first, then the account signs in once through the fake gateway, and the last two states
 * see the signed-in store. Whether a key state was reached is read back from the card, not
 * assumed.
 */
#include "ZembKit/ui/tools/ZembAISettingsGallerySections.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestKeyringSession.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

namespace ZembAISettingsGallerySections {

namespace {

using json = nlohmann::json;

// Runs three rounds because handling one event can post another, such as a new layout request,
// which a single pass might leave waiting.
void settle() {
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Types the key into the open own-key section and presses Save, as a user does.
void saveKey(ZembAIUnifiedSettingsCard& card, const QString& key) {
    card.uiState().setShowOwnKeySection(true);
    settle();
    auto* field = card.ownKeySection().findChild<QLineEdit*>(QStringLiteral("apiKeyField"));
    auto* save = card.ownKeySection().findChild<QAbstractButton*>(QStringLiteral("saveKey"));
    // Gives up without a report; the callers check afterwards what the card shows, so a missing
    // field or button is noticed there.
    if (!field || !save)
        return;
    for (QChar character : key) {
        for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            // A line edit inserts the event's text, so the key code can stay unknown and any
            // character can be typed without a key table.
            QKeyEvent event(kind, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(field, &event);
        }
    }
    save->click();
    settle();
}

bool signIn(ZembTestFakeGateway& gateway, ZembCreditsAccountManager& manager, ZembCreditsAccountStore& store) {
    const json warning = {{"kind", "k"}, {"severity", "warning"}, {"message", "ZembDNS has used 82% of its daily cap."}};
    // The reply has to stand before the refresh asks for it. Its numbers agree with the warning:
    // 41 of 50 credits spent is 82 percent.
    gateway.setReply("GET /v1/me",
                     {{"json", {{"available_micros", 12345678},
                                {"credit_unit_micros", 1000},
                                {"email", "deniz@example.com"},
                                {"current_app_budget", {{"app", "ZembDNS"}, {"daily_limit_credits", 50},
                                                        {"spent_today_credits", 41}, {"monthly_limit_credits", 900},
                                                        {"spent_month_credits", 300}}},
                                {"budget_warnings", json::array({warning})}}}});
    if (!manager.saveToken("gallery"))
        return false;
    bool done = false;
    store.refresh([&done] { done = true; });
    QDeadlineTimer deadline(20000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    // The store gives the verdict, not the callback, so a refresh that ended without an account
    // counts as a failure too.
    return store.isSignedIn().get();
}

}  // namespace

bool useTestKeyring() {
    const ZembTestKeyringSession& session = ZembTestKeyringSession::shared();
    if (!session.problem().empty()) {
        std::fprintf(stderr, "no keyring for the key states: %s\n", session.problem().c_str());
        return false;
    }
    return true;
}

bool writeShots(const Shot& shot, int width, int minimumWidth, ZembTestFakeGateway& gateway,
                ZembCreditsAccountManager& manager, ZembCreditsAccountStore& store) {
    bool ok = true;
    const ZembAIConfig ownKey = ZembAIConfig::make(ZembAIProvider::openAI);
    shot("collapsed", std::nullopt, ZembAIConfig::make(ZembAIProvider::zembrakorCredits), width,
         [](ZembAIUnifiedSettingsCard&) {});
    shot("own-key-saved", std::nullopt, ownKey, width, [&ok](ZembAIUnifiedSettingsCard& card) {
        saveKey(card, QStringLiteral("sk-gallery-key"));
        // Writes to the function's local through a reference, so the shot callback must run the
        // lambda before writeShots returns.
        ok &= card.hasSavedAPIKey();
    });
    // An endpoint that is no URL has no origin to keep a key under: the host refuses it.
    shot("own-key-failed", std::nullopt, ZembAIConfig::make(ZembAIProvider::openAI, "api.example.com/v1"), width,
         [&ok](ZembAIUnifiedSettingsCard& card) {
             card.uiState().setShowAdvancedSettings(true);
             saveKey(card, QStringLiteral("sk-refused-key"));
             // A key still standing in the input is the sign that the save was refused.
             ok &= !card.uiState().apiKeyInput().isEmpty();
         });
    shot("advanced", std::nullopt, ownKey, width,
         [](ZembAIUnifiedSettingsCard& card) { card.uiState().setShowAdvancedSettings(true); });
    // Every card shares this store, so signing in any earlier would change the states above.
    if (!signIn(gateway, manager, store)) {
        std::fprintf(stderr, "the gallery's account did not sign in\n");
        return false;
    }
    shot("credits-signed-in", std::nullopt, ZembAIConfig::make(ZembAIProvider::zembrakorCredits), width,
         [](ZembAIUnifiedSettingsCard& card) { card.uiState().setShowBudgetEditor(true); });
    shot("tr", ZembLanguage::tr, ownKey, minimumWidth, [](ZembAIUnifiedSettingsCard& card) {
        card.uiState().setShowOwnKeySection(true);
        card.uiState().setShowAdvancedSettings(true);
    });
    return ok;
}

}  // namespace ZembAISettingsGallerySections
