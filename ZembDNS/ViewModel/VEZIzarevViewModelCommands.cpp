// Commands from outside the window: suite commands and "zembdns:" URLs.
#include <algorithm>
#include <memory>
#include <utility>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Localization/ZembTextSeparator.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"

namespace {

// Folds only A to Z, by adding 32 ('O', 79, becomes 'o', 111), so the outcome does not hang on the
// process locale and the bytes of non-ASCII UTF-8 letters pass through unchanged.
std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Steps through allCases in its own order and wraps at the end: with three cases, index 2 gives (2
// + 1) % 3 = 0. The list must not be empty, or the modulo divides by zero.
NetworkProfileKind nextProfile(NetworkProfileKind current) {
    const auto& cases = NetworkProfileKind::allCases;
    const auto found = std::find(cases.begin(), cases.end(), current);
    // A kind that is not in the list counts as index 0, so the step from it lands on the second
    // case, not the first.
    const auto index = found == cases.end() ? 0 : static_cast<std::size_t>(found - cases.begin());
    return cases[(index + 1) % cases.size()];
}

}  // namespace

// Acts at once, without the question handleURLCommand puts to the user. A command of a kind other
// than the two below is logged as received and changes nothing.
void VEZIzarevViewModel::handleSuiteCommand(const ZembSuiteCommandEnvelope& envelope) {
    // The bus has already checked the sender (same user, our own mailbox); a command
    // addressed to another application is not ours to act on.
    if (envelope.targetApp != ZembSuiteApp::zembDNS) {
        logger_->warn("Ignored suite command " + std::string(envelope.kind.rawValue()) + " addressed to " +
                          std::string(envelope.targetApp.rawValue()),
                      "suite");
        return;
    }
    logger_->info("Received suite command " + std::string(envelope.kind.rawValue()) + " from " +
                      std::string(envelope.sourceApp.rawValue()),
                  "suite");
    if (envelope.kind == ZembSuiteCommandKind::dnsToggleShield) {
        const std::string payload = asciiLowercased(envelope.payload.value_or(""));
        // The words match in any ASCII case: "ON" becomes "on" and turns the shield on. A missing
        // payload, or a word in neither list, falls through to the toggle.
        if (envelope.payload && (payload == "on" || payload == "true" || payload == "1")) {
            setShield(true);
        } else if (envelope.payload && (payload == "off" || payload == "false" || payload == "0")) {
            setShield(false);
        } else {
            toggleShield();
        }
    } else if (envelope.kind == ZembSuiteCommandKind::dnsSwitchProfile) {
        // A payload that is present wins over targetName even when it is empty: the empty text
        // then goes to parse() and does not start the cycling, which needs both fields absent.
        const std::optional<std::string>& name = envelope.payload ? envelope.payload : envelope.targetName;
        if (!name) {
            switchProfile(nextProfile(config_.activeProfileKind));
        } else if (const auto profile = NetworkProfileKind::parse(*name)) {
            switchProfile(*profile);
        } else {
            // A name that names no profile is a mistake of the sender, not a request to cycle.
            logger_->warn("Ignored suite command dnsSwitchProfile: \"" + *name + "\" names no profile", "suite");
        }
    }
}

// Two settings that both read "X" come out as "X (A)" and "X (B)", where A and B are their
// protocol labels; names that differ stay bare.
std::pair<std::string, std::string> VEZIzarevViewModel::upstreamNames(const DNSUpstreamConfiguration& before,
                                                                      const DNSUpstreamConfiguration& after) {
    std::string from = before.displaySummary();
    std::string to = after.displaySummary();
    // The protocol only when the names alone would read the same.
    if (from == to) {
        from += " (" + before.protocolLabel() + ")";
        to += " (" + after.protocolLabel() + ")";
    }
    return {std::move(from), std::move(to)};
}

// A value here means that the profile would change the upstream; no value covers both other kinds
// of command and a profile that keeps it. needsConfirmation relies on that difference.
std::optional<std::pair<std::string, std::string>> VEZIzarevViewModel::upstreamChange(
    const DNSURLCommand& command) const {
    if (command.kind() != DNSURLCommand::Kind::switchProfile)
        return std::nullopt;
    // A rehearsal on a copy: applyProfile is the same call switchProfile makes on the real
    // settings, so the preview follows the same rules while config_ stays untouched.
    ZembDNSConfig after = config_;
    after.applyProfile(command.profile());
    if (after.upstream == config_.upstream)
        return std::nullopt;
    return upstreamNames(config_.upstream, after.upstream);
}

namespace {

// Presets that refuse names of malware and phishing hosts themselves.
bool filtersThreats(DNSUpstreamPreset preset) {
    // A preset not named here counts as not filtering. A switch from quad9 to such a preset is
    // therefore reported as a loss, and a switch away from it never is.
    switch (preset) {
    case DNSUpstreamPreset::cloudflareMalware:
    case DNSUpstreamPreset::cloudflareFamily:
    case DNSUpstreamPreset::quad9:
    case DNSUpstreamPreset::adGuard:
        return true;
    default:
        return false;
    }
}

// The categories that stop names of harmful hosts, not of ads or trackers.
bool guardsSecurity(BlocklistCategory category) {
    return category == BlocklistCategory::malware || category == BlocklistCategory::cryptoMiners;
}

}  // namespace

// Predicts what the command would do to the settings as they are now, and applies nothing. The
// answer goes stale once config_ changes, so callers compute it when they need it rather than keep
// it.
VEZIzarevViewModel::URLCommandEffect VEZIzarevViewModel::urlCommandEffect(const DNSURLCommand& command) const {
    URLCommandEffect effect;
    switch (command.kind()) {
    case DNSURLCommand::Kind::setShield:
        // Pausing a shield that is already paused takes nothing away, so this stays false and the
        // command runs without a question.
        effect.pausesShield = !command.enabled() && config_.shieldEnabled;
        break;
    case DNSURLCommand::Kind::toggleShield:
        effect.pausesShield = config_.shieldEnabled;
        break;
    case DNSURLCommand::Kind::switchProfile: {
        ZembDNSConfig after = config_;
        after.applyProfile(command.profile());
        effect.upstream = upstreamChange(command);
        // Only the step from filtering to not filtering counts: quad9 to cloudflareFamily gives
        // false, and so does a switch between two presets that filter nothing.
        effect.losesThreatFiltering = filtersThreats(config_.upstream.preset) && !filtersThreats(after.upstream.preset);
        // Compares both sets category by category, in the order of allCases, which is also the
        // order the dialog lists them in. If malware is on now and only cryptoMiners afterwards,
        // malware lands in categoriesOff and cryptoMiners in categoriesOn.
        for (BlocklistCategory category : BlocklistCategory::allCases()) {
            const bool now = config_.enabledCategories.contains(category);
            const bool then = after.enabledCategories.contains(category);
            if (now && !then)
                effect.categoriesOff.push_back(category);
            else if (!now && then)
                effect.categoriesOn.push_back(category);
        }
        break;
    }
    // Neither kind touches the settings, so the effect stays empty and the command needs no
    // confirmation.
    case DNSURLCommand::Kind::flushCache:
    case DNSURLCommand::Kind::openStudio:
        break;
    }
    return effect;
}

// Chooses the opening sentence of the dialog, while needsConfirmation decides whether there is
// one. Dropping a category other than malware or cryptoMiners still asks, but is worded as a
// change and not as lower protection.
bool VEZIzarevViewModel::URLCommandEffect::lowersProtection() const {
    return pausesShield || losesThreatFiltering ||
           std::any_of(categoriesOff.begin(), categoriesOff.end(), guardsSecurity);
}

// Categories that would only be added do not ask. losesThreatFiltering needs no test of its own:
// it takes two different presets, and then upstream holds a value.
bool VEZIzarevViewModel::URLCommandEffect::needsConfirmation() const {
    // Who resolves every name is the user's choice (a filtering or a company resolver),
    // and so is what is blocked: a link that weakens or changes either asks.
    return pausesShield || upstream.has_value() || !categoriesOff.empty();
}

// Computes the effect afresh from config_, so the text describes the settings at the moment of the
// call. Lines about the upstream, the filtering and the categories appear only when that part
// would change.
std::string VEZIzarevViewModel::urlCommandConfirmationText(const DNSURLCommand& command) const {
    const URLCommandEffect effect = urlCommandEffect(command);
    std::string text = effect.lowersProtection()
                           ? t("A link asks ZembDNS to lower your protection.",
                               "Bir bağlantı ZembDNS korumanızı azaltmak istiyor.")
                           : t("A link asks ZembDNS to change your DNS settings.",
                               "Bir bağlantı ZembDNS'in DNS ayarlarını değiştirmek istiyor.");
    text += "\n\n";
    switch (command.kind()) {
    case DNSURLCommand::Kind::setShield:
    case DNSURLCommand::Kind::toggleShield:
        // An explicit "off" reads as a pause even if the shield is paused already, when
        // pausesShield is false. A toggle has no such fixed meaning: with the shield paused it
        // falls to the other branch and promises to turn it on.
        if (effect.pausesShield || (command.kind() == DNSURLCommand::Kind::setShield && !command.enabled()))
            text += t("Pause the DNS shield: no name is blocked until you turn it on again.",
                      "DNS kalkanını duraklat: kalkan yeniden açılana dek hiçbir ad engellenmez.");
        else
            text += t("Turn the DNS shield on.", "DNS kalkanını aç.");
        break;
    case DNSURLCommand::Kind::switchProfile: {
        const std::string title = command.profile().localizedTitle(language_);
        text += t(zembTemplate("Switch to the {0} profile.", {title}), zembTemplate("{0} profiline geç.", {title}));
        if (effect.upstream) {
            const auto& [from, to] = *effect.upstream;
            text += "\n" + t(zembTemplate("DNS upstream: {0} → {1}", {from, to}),
                             zembTemplate("DNS sunucusu: {0} → {1}", {from, to}));
        }
        if (effect.losesThreatFiltering)
            text += "\n" + t("The new upstream does not filter malware and phishing sites.",
                             "Yeni DNS sunucusu zararlı yazılım ve oltalama sitelerini filtrelemiyor.");
        const auto titles = [this](const std::vector<BlocklistCategory>& categories) {
            std::string joined;
            // The separator goes before each title but the first, so two titles A and B with ", "
            // give "A, B" and a single one stands alone.
            for (BlocklistCategory category : categories)
                joined += (joined.empty() ? "" : std::string(ZembTextSeparator::list(language_))) +
                          category.localizedTitle(language_);
            return joined;
        };
        if (!effect.categoriesOff.empty()) {
            const std::string names = titles(effect.categoriesOff);
            text += "\n" + t(zembTemplate("Stops blocking: {0}", {names}), zembTemplate("Engellemeyi bırakır: {0}", {names}));
        }
        if (!effect.categoriesOn.empty()) {
            const std::string names = titles(effect.categoriesOn);
            text += "\n" + t(zembTemplate("Starts blocking: {0}", {names}), zembTemplate("Engellemeye başlar: {0}", {names}));
        }
        break;
    }
    case DNSURLCommand::Kind::flushCache:
        text += t("Flush the DNS cache.", "DNS önbelleğini temizle.");
        break;
    case DNSURLCommand::Kind::openStudio:
        text += t("Open the ZembDNS studio.", "ZembDNS stüdyosunu aç.");
        break;
    }
    return text;
}

// Ends in one of four ways: applied at once, refused because nobody can be asked, declined because
// a question is already open, or handed to onConfirmURLCommand, whose answer arrives through the
// callback.
void VEZIzarevViewModel::handleURLCommand(const DNSURLCommand& command) {
    logger_->info("Handling URL command: " + command.description(), "url");
    // Any web page can open a "zembdns:" link: what weakens the shield needs the user's yes.
    if (!urlCommandEffect(command).needsConfirmation()) {
        applyURLCommand(command);
        return;
    }
    // With no handler to ask through, the command is dropped rather than applied.
    if (!onConfirmURLCommand) {
        logger_->warn("URL command " + command.description() + " lowers protection; not applied unconfirmed",
                      "url");
        return;
    }
    // One question at a time: a page that opens links in a loop piles up nothing (no
    // dialogs, no memory) and leaves the loop free for the bus and for SIGTERM.
    if (confirmationOpen_) {
        // The old value is tested, so only the first declined command logs here and later ones
        // just count. After five, the callback reports 5; a count of 1 is not reported again.
        if (declinedWhileConfirming_++ == 0)
            logger_->warn("URL command " + command.description() +
                              " declined: a confirmation is already open (further ones are declined until it closes)",
                          "url");
        return;
    }
    // What the user says yes to: a toggle asked while the shield was on means "off", even
    // if the shield changed while the dialog was open.
    const DNSURLCommand approved =
        command.kind() == DNSURLCommand::Kind::toggleShield ? DNSURLCommand::setShield(false) : command;
    // The answer may come after this object is gone; the pointer is null by then and the callback
    // does nothing.
    QPointer<VEZIzarevViewModel> self(this);
    // Shared, because copies of the callback must see one flag. A second answer would otherwise
    // apply the command again, or clear confirmationOpen_ while a newer question is open.
    auto answered = std::make_shared<bool>(false);
    // Set before the handler runs, since it may answer before it returns; set afterwards, the flag
    // would stay true with no question open. The handler has to answer at some point, because
    // until then every further command that needs a yes is declined.
    confirmationOpen_ = true;
    onConfirmURLCommand(command, [self, command, approved, answered](bool confirmed) {
        if (!self || *answered)
            return;
        *answered = true;
        // Cleared before the command is applied, so whatever that triggers finds the question
        // closed.
        self->confirmationOpen_ = false;
        // Reads the count and resets it in one step, so the next question starts from 0.
        if (const int declined = std::exchange(self->declinedWhileConfirming_, 0); declined > 1)
            self->logger_->warn(std::to_string(declined) + " URL commands were declined while a confirmation was open",
                                "url");
        if (confirmed) {
            self->applyURLCommand(approved);
        } else {
            self->logger_->info("URL command " + command.description() + " declined", "url");
        }
    });
}

// Asks nothing itself: a caller must have settled needsConfirmation first.
void VEZIzarevViewModel::applyURLCommand(const DNSURLCommand& command) {
    switch (command.kind()) {
    case DNSURLCommand::Kind::setShield:
        setShield(command.enabled());
        break;
    case DNSURLCommand::Kind::switchProfile:
        switchProfile(command.profile());
        break;
    case DNSURLCommand::Kind::toggleShield:
        // From handleURLCommand a toggle gets here only if the shield was paused when checked, so
        // it turns the shield on; one asked while it was on arrives as setShield(false).
        toggleShield();
        break;
    case DNSURLCommand::Kind::flushCache:
        flushAllCaches();
        break;
    case DNSURLCommand::Kind::openStudio:
        // The callback is optional; while it is unset, the command does nothing.
        if (onOpenStudioRequested)
            onOpenStudioRequested();
        break;
    }
}
