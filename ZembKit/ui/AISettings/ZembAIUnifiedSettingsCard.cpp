/*
 * Draws five sections from one set of model rows, built from the catalog store's document and its
 * discovered local models. Changes in either store, in the form state or in the language lead to
 * render(), while a search or category change goes to the browser's filter alone. Sections write
 * back through the card, which passes the new setting or key to the host's callbacks and queues a
 * redraw. Showing the card starts a credits refresh, then a catalog refresh if that same showing
 * still lasts.
 */
#include "ZembKit/ui/AISettings/ZembAIUnifiedSettingsCard.hpp"

#include <QPointer>
#include <QVBoxLayout>
#include <utility>

#include "ZembKit/core/AI/Catalog/ZembAIModelSelection.hpp"
#include "ZembKit/core/AI/Catalog/ZembUnifiedCatalogBuilder.hpp"
#include "ZembKit/ui/AISettings/ZembAICardAdvancedSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardCreditsSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardModelBrowserSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardOwnKeySection.hpp"
#include "ZembKit/ui/AISettings/ZembAICardQuickPicksSection.hpp"
#include "ZembKit/ui/AISettings/ZembAICatalogStoreObserver.hpp"
#include "ZembKit/ui/Credits/ZembCreditsStoreObserver.hpp"
#include "ZembKit/ui/ZembTabOrder.hpp"

namespace {

constexpr int sectionSpacing = 12;
constexpr double creditsMaxAgeSeconds = 300;

}  // namespace

ZembAIUnifiedSettingsCard::ZembAIUnifiedSettingsCard(ConfigBinding config, bool hasSavedAPIKey,
                                                     std::function<bool(const std::string&)> onSaveAPIKey,
                                                     std::function<bool()> onClearAPIKey,
                                                     std::function<void()> onConnectZembMind, QColor accentColor,
                                                     std::optional<ZembLanguage> language,
                                                     ZembCreditsAccountStore& creditsStore,
                                                     ZembAIModelCatalogStore& catalogStore, QWidget* parent)
    : QWidget(parent),
      config_(std::move(config)),
      hasSavedAPIKey_(hasSavedAPIKey),
      onSaveAPIKey_(std::move(onSaveAPIKey)),
      onClearAPIKey_(std::move(onClearAPIKey)),
      onConnectZembMind_(std::move(onConnectZembMind)),
      accentColor_(std::move(accentColor)),
      languageOverride_(language),
      creditsStore_(creditsStore),
      catalogStore_(catalogStore),
      creditsObserver_(new ZembCreditsStoreObserver(creditsStore, this)),
      catalogObserver_(new ZembAICatalogStoreObserver(catalogStore, this)) {
    // Connected before the sections exist, so a state change draws the card before a
    // section's own reaction to it.
    // A new search or category only filters the rows already built: a keystroke must not
    // build the catalog's rows again.
    connect(&uiState_, &ZembAIUnifiedSettingsUIState::searchQueryChanged, this, [this] { filterOnly_ = true; });
    // The state emits the specific signal before changed(), so the flag is already set when the
    // handler below reads it.
    connect(&uiState_, &ZembAIUnifiedSettingsUIState::selectedCategoryChanged, this, [this] { filterOnly_ = true; });
    connect(&uiState_, &ZembAIUnifiedSettingsUIState::changed, this, [this] {
        // Reading the flag also clears it. Typing a letter sets it and ends in refilter();
        // expanding a part next finds it false and gets a full render.
        if (std::exchange(filterOnly_, false))
            modelBrowserSection_->refilter();
        else
            render();
    });
    // A language change bypasses changed(), because texts in every section depend on it and
    // filtering would not redraw them.
    connect(&uiState_, &ZembLanguageAwareUIState::languageRevisionChanged, this, &ZembAIUnifiedSettingsCard::render);
    connect(creditsObserver_, &ZembCreditsStoreObserver::changed, this, &ZembAIUnifiedSettingsCard::render);
    connect(catalogObserver_, &ZembAICatalogStoreObserver::changed, this, &ZembAIUnifiedSettingsCard::render);

    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(sectionSpacing);
    creditsSection_ = new ZembAICardCreditsSection(*this);
    quickPicksSection_ = new ZembAICardQuickPicksSection(*this);
    modelBrowserSection_ = new ZembAICardModelBrowserSection(*this);
    ownKeySection_ = new ZembAICardOwnKeySection(*this);
    advancedSection_ = new ZembAICardAdvancedSection(*this);
    // This order serves three times: top to bottom in the layout, the order of drawing in render()
    // and the order of deletion in the destructor.
    sections_ = {creditsSection_, quickPicksSection_, modelBrowserSection_, ownKeySection_, advancedSection_};
    for (ZembAICardSection* section : sections_)
        stack_->addWidget(section);
    stack_->addStretch(1);
    // The first render is immediate, so rows() and the sections are filled before the constructor
    // returns.
    render();
}

ZembAIUnifiedSettingsCard::~ZembAIUnifiedSettingsCard() {
    // The sections go while the state and the setting they read are still here.
    renderScheduled_ = false;
    // Left to QWidget's destructor, the sections would go after this class's members. Deleting a
    // child here also takes it off the parent's list, so it is not deleted twice.
    for (ZembAICardSection* section : sections_)
        delete section;
}

ZembLanguage ZembAIUnifiedSettingsCard::language() const {
    return uiState_.displayLanguage(languageOverride_);
}

QString ZembAIUnifiedSettingsCard::t(std::string_view en, std::string_view tr) const {
    return zembCreditsText(en, tr, language());
}

// Without a getter the card works from a default-constructed setting.
ZembAIConfig ZembAIUnifiedSettingsCard::config() const {
    return config_.get ? config_.get() : ZembAIConfig();
}

void ZembAIUnifiedSettingsCard::setConfig(const ZembAIConfig& config) {
    if (config_.set)
        config_.set(config);
    // The binding is written first, so a listener that reads config() from the host sees the new
    // value. The redraw waits for a later turn, so the section whose handler made the change is
    // not redrawn in the middle of it.
    emit configChanged(config);
    scheduleRender();
}

void ZembAIUnifiedSettingsCard::setHasSavedAPIKey(bool hasSavedAPIKey) {
    if (hasSavedAPIKey_ == hasSavedAPIKey)
        return;
    hasSavedAPIKey_ = hasSavedAPIKey;
    scheduleRender();
}

bool ZembAIUnifiedSettingsCard::saveAPIKey(const std::string& key) {
    // An empty callback counts as a failed save, and a failure leaves the known key state as it
    // was.
    const bool saved = onSaveAPIKey_ && onSaveAPIKey_(key);
    if (saved)
        setHasSavedAPIKey(true);
    return saved;
}

bool ZembAIUnifiedSettingsCard::clearAPIKey() {
    if (!onClearAPIKey_)
        return false;
    const bool cleared = onClearAPIKey_();
    if (cleared)
        setHasSavedAPIKey(false);
    return cleared;
}

void ZembAIUnifiedSettingsCard::connectZembMind() {
    if (onConnectZembMind_)
        onConnectZembMind_();
}

// The row, the present setting and the catalog document together give a complete new setting,
// which takes the same path as any other write.
void ZembAIUnifiedSettingsCard::applyModelSelection(const ZembUnifiedModelRowItem& row) {
    setConfig(ZembAIModelSelection::configuration(row, config(), catalogStore_.document().get()));
}

bool ZembAIUnifiedSettingsCard::isRowSelected(const ZembUnifiedModelRowItem& row) const {
    return ZembAIModelSelection::isRowSelected(row, config());
}

void ZembAIUnifiedSettingsCard::setHostMemoryGB(std::optional<double> gigabytes) {
    hostMemoryGB_ = gigabytes;
    render();
}

// Clearing the flag first turns a queued render into a no-op. If setConfig() queued one and a
// store change renders before it runs, the queued call finds false and does nothing.
void ZembAIUnifiedSettingsCard::render() {
    renderScheduled_ = false;
    const ZembLanguage resolved = language();
    const auto& document = catalogStore_.document().get();
    const auto& discovered = catalogStore_.discoveredLocalModels().get();
    // Each render makes a new vector instead of changing the old one, so a view still holding an
    // earlier snapshot keeps valid, unchanged rows.
    rows_ = std::make_shared<const std::vector<ZembUnifiedModelRowItem>>(
        hostMemoryGB_ ? ZembUnifiedCatalogBuilder::buildRows(document, discovered, resolved, *hostMemoryGB_)
                      : ZembUnifiedCatalogBuilder::buildRows(document, discovered, resolved));
    ++renderCount_;
    for (ZembAICardSection* section : sections_)
        section->render(*rows_, resolved);
    // Parts made by this render (a disclosure's content, the sign-in block) join the Tab
    // order where they show, not after everything made before them.
    ZembTabOrder::followLayout(*this);
}

void ZembAIUnifiedSettingsCard::scheduleRender() {
    if (renderScheduled_)
        return;
    // Three calls in one turn queue one render: the first sets the flag and the other two return
    // early. The card is the context object, so Qt drops the queued call if the card is destroyed
    // first.
    renderScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (renderScheduled_)
                render();
        },
        Qt::QueuedConnection);
}

void ZembAIUnifiedSettingsCard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startAppearTask();
}

void ZembAIUnifiedSettingsCard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Makes the number held by a pending credits answer out of date, so that answer will not start
    // the catalog refresh.
    ++appearance_;
}

void ZembAIUnifiedSettingsCard::startAppearTask() {
    // The first show takes 1 and a hide makes it 2, so an answer carrying 1 is ignored. Showing
    // again takes 3, and the answer to that request alone goes on to the catalog.
    const std::uint64_t appearance = ++appearance_;
    QPointer<ZembAIUnifiedSettingsCard> weak(this);
    // The stores do their work on workers and answer on this thread; the card waits for
    // neither and reads their outcome from what they publish.
    creditsStore_.refreshIfStale(creditsMaxAgeSeconds, [weak, appearance] {
        // The stores outlive the card, so the answer can come after its deletion; the pointer is
        // tested before the number is read.
        if (!weak || weak->appearance_ != appearance)
            return;
        weak->catalogStore_.refresh(false, true);
    });
}
