#pragma once

// The AI settings card over real stores in a temporary home: the catalog store over the
// catalog fake (HTTPS, test CA), an Ollama fake and a refusing LM Studio port; the credits
// store over the fake gateway (HTTPS, its own test CA). Both CAs go into one bundle named by
// SSL_CERT_FILE; ZEMBRAKOR_API_URL names the gateway for the managed rows' endpoint. The
// host's setting lives in config_, every write of the card is kept in writes_.

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogStore.hpp"
#include "ZembKit/core/AI/ZembAIConfig.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/Credits/ZembCreditsAccountStore.hpp"
#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembURLOpener.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHomeEnvironment.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"
#include "ZembKit/ui/ZembQtMainThreadPoster.hpp"
#include "ZembKit/ui/tests/support/ZembQtWait.hpp"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class AICardTest : public ::testing::Test {
protected:
    AICardTest() {
        installQtMainThreadPoster();
        writeTrustBundle();
        ::setenv("SSL_CERT_FILE", trust_.c_str(), 1);
        ::setenv("ZEMBRAKOR_AI_MODELS_URL", (catalog_.baseURL() + "/models.json").c_str(), 1);
        ::setenv("ZEMBRAKOR_API_URL", gateway_.baseURL().c_str(), 1);
        ZembLanguage::setCurrent(ZembLanguage::en);
        ZembBundle::setMain({"ruv.idazezodu.ai-card-tests", "Foo"});
        ZembURLOpener::installHandler([this](const std::string& url) {
            opened_.push_back(url);
            return true;
        });
        gateway_.setScript({{"GET /v1/ai/models", {{"json", {{"credit_unit_micros", 1000},
                                                             {"providers", nlohmann::json::array()},
                                                             {"aliases", nlohmann::json::array()}}}}}});
        ollama_.setReply("/api/tags", {{"json", {{"models", nlohmann::json::array()}}}});
        catalogStore_ = ZembAIModelCatalogStore::make(registry_, ollama_.baseURL(), lmStudio_.baseURL() + "/v1");
        creditsStore_ = ZembCreditsAccountStore::make(manager_);
    }
    ~AICardTest() override {
        // A refresh still running holds the registry and the manager on a worker: let it end
        // before they go.
        zembWaitUntil([this] { return !catalogStore_->isSyncing().get() && !creditsStore_->isRefreshing().get(); });
        card_.reset();
        zembFlushEvents();
        ZembURLOpener::installHandler(nullptr);
        ZembLanguage::setCurrent(ZembLanguage::en);
        for (const char* variable : {"SSL_CERT_FILE", "ZEMBRAKOR_AI_MODELS_URL", "ZEMBRAKOR_API_URL"})
            ::unsetenv(variable);
    }

    // The card as a host makes it: the setting in config_, the key callbacks recorded.
    ZembAIUnifiedSettingsCard& makeCard(std::optional<ZembLanguage> language = std::nullopt,
                                        bool withOptionalCallbacks = true) {
        card_ = std::make_unique<ZembAIUnifiedSettingsCard>(
            ZembAIUnifiedSettingsCard::ConfigBinding{[this] { return config_; },
                                                     [this](const ZembAIConfig& config) {
                                                         config_ = config;
                                                         writes_.push_back(config);
                                                     }},
            hasSavedKey_,
            [this](const std::string& key) {
                savedKeys_.push_back(key);
                return saveSucceeds_;
            },
            withOptionalCallbacks ? std::function<bool()>([this] {
                ++clearCalls_;
                return clearSucceeds_;
            })
                                  : std::function<bool()>(),
            withOptionalCallbacks ? std::function<void()>([this] { ++connectCalls_; }) : std::function<void()>(),
            accent_, language, *creditsStore_, *catalogStore_);
        card_->resize(cardWidth, card_->sizeHint().height());
        return *card_;
    }

    // Shows the card and waits until its appear task is over: the credits store asked, then
    // the catalog store refreshed (nothing is served unless a test serves a catalog).
    void showCard() {
        bool synced = false;
        const auto token = catalogStore_->observeChanges([&synced](std::string_view field, const nlohmann::json& value) {
            if (field == "isSyncing" && value == false)
                synced = true;
        });
        card_->show();
        const bool done = zembWaitUntil([&synced] { return synced; });
        catalogStore_->removeChangeObserver(token);
        ASSERT_TRUE(done);
        zembFlushEvents();
    }

    // Serves `document` as the catalog and runs a forced refresh to its end.
    void loadCatalog(const nlohmann::json& document, bool discoverLocal = false) {
        catalog_.serveFile("/models.json", document.dump(), "\"" + std::to_string(++catalogEtag_) + "\"");
        bool done = false;
        catalogStore_->refresh(true, discoverLocal, [&done] { done = true; });
        ASSERT_TRUE(zembWaitUntil([&done] { return done; }));
        zembFlushEvents();
    }
    // The Ollama fake's installed models: {name, size} pairs.
    void setOllamaModels(const nlohmann::json& models) {
        ollama_.setReply("/api/tags", {{"json", {{"models", models}}}});
    }

    // A left click at a point of a widget (its centre when none), as press and release events.
    static void click(QWidget& widget, std::optional<QPoint> at = std::nullopt) {
        const QPointF point = at ? QPointF(*at) : QRectF(widget.rect()).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, widget.mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&widget, &event);
        }
    }
    // Key presses and releases into a widget: each character of `text`, or one key.
    static void type(QWidget& widget, const QString& text) {
        for (QChar character : text)
            key(widget, Qt::Key_unknown, QString(character));
    }
    static void key(QWidget& widget, int code, const QString& text = QString()) {
        for (QEvent::Type kind : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(kind, code, Qt::NoModifier, text);
            QApplication::sendEvent(&widget, &event);
        }
    }

    static constexpr int cardWidth = 560;

    ZembTemporaryHome home_;
    ZembTestAIModelServer catalog_{ZembTestAIModelServer::Scheme::https};
    ZembTestAIModelServer ollama_{ZembTestAIModelServer::Scheme::http};
    ZembTestRefusingPort lmStudio_;
    ZembTestFakeGateway gateway_;
    std::filesystem::path trust_ = home_.path() / "trust.pem";
    ZembAIModelRegistry registry_{home_.path() / "AI"};
    ZembCreditsAccountManager manager_{home_.path() / ".local/share/Zembrakor", std::nullopt, gateway_.baseURL()};
    std::shared_ptr<ZembAIModelCatalogStore> catalogStore_;
    std::shared_ptr<ZembCreditsAccountStore> creditsStore_;

    ZembAIConfig config_ = ZembAIConfig::make(ZembAIProvider::ollamaLocal);
    std::vector<ZembAIConfig> writes_;
    bool hasSavedKey_ = false;
    bool saveSucceeds_ = true;
    bool clearSucceeds_ = true;
    std::vector<std::string> savedKeys_;
    int clearCalls_ = 0;
    int connectCalls_ = 0;
    std::vector<std::string> opened_;
    QColor accent_ = QColor::fromRgb(0x38, 0xE8, 0xFF);
    std::unique_ptr<ZembAIUnifiedSettingsCard> card_;

private:
    void writeTrustBundle() {
        std::ofstream out(trust_);
        for (const auto& path : {catalog_.caCertificate(), gateway_.caCertificate()}) {
            std::ifstream in(path);
            out << in.rdbuf() << '\n';
        }
    }
    int catalogEtag_ = 0;
};
