// Commands from outside the window: suite commands and "zembdns:" URLs.
#include <algorithm>
#include <memory>
#include <utility>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "dns-core/config/DNSProfilePreset.hpp"

namespace {

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

NetworkProfileKind nextProfile(NetworkProfileKind current) {
    const auto& cases = NetworkProfileKind::allCases;
    const auto found = std::find(cases.begin(), cases.end(), current);
    const auto index = found == cases.end() ? 0 : static_cast<std::size_t>(found - cases.begin());
    return cases[(index + 1) % cases.size()];
}

}  // namespace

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
        if (envelope.payload && (payload == "on" || payload == "true" || payload == "1")) {
            setShield(true);
        } else if (envelope.payload && (payload == "off" || payload == "false" || payload == "0")) {
            setShield(false);
        } else {
            toggleShield();
        }
    } else if (envelope.kind == ZembSuiteCommandKind::dnsSwitchProfile) {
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

std::optional<std::pair<std::string, std::string>> VEZIzarevViewModel::upstreamChange(
    const DNSURLCommand& command) const {
    if (command.kind() != DNSURLCommand::Kind::switchProfile)
        return std::nullopt;
    ZembDNSConfig after = config_;
    after.applyProfile(command.profile());
    std::string current = config_.upstream.displaySummary();
    std::string proposed = after.upstream.displaySummary();
    if (current == proposed)
        return std::nullopt;
    return std::pair(std::move(current), std::move(proposed));
}

bool VEZIzarevViewModel::lowersProtection(const DNSURLCommand& command) const {
    switch (command.kind()) {
    case DNSURLCommand::Kind::setShield:
        return !command.enabled() && config_.shieldEnabled;
    case DNSURLCommand::Kind::toggleShield:
        return config_.shieldEnabled;
    case DNSURLCommand::Kind::switchProfile: {
        // Who resolves every name is the user's choice (a filtering or a company
        // resolver): a link that changes it asks.
        if (upstreamChange(command))
            return true;
        // Weaker: the profile would turn off a category that blocks now.
        const auto categories = DNSProfilePreset::preset(command.profile()).enabledCategories;
        return !std::includes(categories.begin(), categories.end(), config_.enabledCategories.begin(),
                              config_.enabledCategories.end());
    }
    case DNSURLCommand::Kind::flushCache:
    case DNSURLCommand::Kind::openStudio:
        return false;
    }
    return true;
}

std::string VEZIzarevViewModel::urlCommandConfirmationText(const DNSURLCommand& command) const {
    std::string text = t("A link asks ZembDNS to lower your protection.",
                         "Bir bağlantı ZembDNS korumanızı azaltmak istiyor.") +
                       "\n\n" + command.description();
    if (const auto change = upstreamChange(command)) {
        text += "\n" + t(zembTemplate("DNS upstream: {0} → {1}", {change->first, change->second}),
                         zembTemplate("DNS sunucusu: {0} → {1}", {change->first, change->second}));
    }
    return text;
}

void VEZIzarevViewModel::handleURLCommand(const DNSURLCommand& command) {
    logger_->info("Handling URL command: " + command.description(), "url");
    // Any web page can open a "zembdns:" link: what weakens the shield needs the user's yes.
    if (!lowersProtection(command)) {
        applyURLCommand(command);
        return;
    }
    if (!onConfirmURLCommand) {
        logger_->warn("URL command " + command.description() + " lowers protection; not applied unconfirmed",
                      "url");
        return;
    }
    // One question at a time: a page that opens links in a loop piles up nothing (no
    // dialogs, no memory) and leaves the loop free for the bus and for SIGTERM.
    if (confirmationOpen_) {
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
    QPointer<VEZIzarevViewModel> self(this);
    auto answered = std::make_shared<bool>(false);
    confirmationOpen_ = true;
    onConfirmURLCommand(command, [self, command, approved, answered](bool confirmed) {
        if (!self || *answered)
            return;
        *answered = true;
        self->confirmationOpen_ = false;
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

void VEZIzarevViewModel::applyURLCommand(const DNSURLCommand& command) {
    switch (command.kind()) {
    case DNSURLCommand::Kind::setShield:
        setShield(command.enabled());
        break;
    case DNSURLCommand::Kind::switchProfile:
        switchProfile(command.profile());
        break;
    case DNSURLCommand::Kind::toggleShield:
        toggleShield();
        break;
    case DNSURLCommand::Kind::flushCache:
        flushAllCaches();
        break;
    case DNSURLCommand::Kind::openStudio:
        if (onOpenStudioRequested)
            onOpenStudioRequested();
        break;
    }
}
