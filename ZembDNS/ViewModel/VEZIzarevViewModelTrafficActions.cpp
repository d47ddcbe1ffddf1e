// Actions on the live traffic: one-click block and allow, the self-test and the dig
// command (the log itself, its filter, statistics and exports are VEZIzarevQueryLog's).
// Also the helpers every action file shares (the desktop, the guarded continuation,
// exports).
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"
#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "dns-core/config/DNSConfigStore.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"

namespace {

// Uniform in 1...65535 from OpenSSL's random source; never 0.
std::uint16_t randomTransactionID() {
    for (;;) {
        std::uint16_t id = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof id) == 1 && id != 0)
            return id;
    }
}

// The allowlist line that lets `name` through, for a decision of kind allowlisted
// (rule "@@=name" or "@@||suffix^"); the rule itself when no line is found.
std::string allowingLine(const ZembDNSConfig& config, const std::string& rule) {
    const bool exact = rule.starts_with("@@=");
    std::string name = exact ? rule.substr(3) : rule;
    if (!exact && name.starts_with("@@||") && name.ends_with("^"))
        name = name.substr(4, name.size() - 5);
    for (const auto& line : config.customAllowlist) {
        const ParsedBlocklistRules parsed = BlocklistRuleSyntax::parseAllowlist({line});
        if ((exact ? parsed.exactAllows : parsed.suffixAllows).contains(name))
            return line;
    }
    return exact ? "=" + name : name;
}

// Quick block and allow: every line of `from` naming `name` goes; `name` goes first in
// `to` unless a line there names it already (written in any case or with dots).
void moveName(const std::string& name, std::vector<std::string>& from, std::vector<std::string>& to) {
    const auto sameName = [&](const std::string& line) { return BlocklistEngine::normalizeDomain(line) == name; };
    std::erase_if(from, sameName);
    if (std::none_of(to.begin(), to.end(), sameName))
        to.insert(to.begin(), name);
}

}  // namespace

// Shared helpers.

VEZIzarevDesktop& VEZIzarevViewModel::desktop() {
    if (!environment_.desktop)
        environment_.desktop = std::make_shared<VEZIzarevDesktop>();
    return *environment_.desktop;
}

std::function<void(std::function<void()>)> VEZIzarevViewModel::mainThreadContinuation() {
    QPointer<VEZIzarevViewModel> self(this);
    return [self](std::function<void()> done) {
        ZembMainThread::post([self, done = std::move(done)] {
            if (self && !self->terminated_)
                done();
        });
    };
}

bool VEZIzarevViewModel::writeExport(const std::filesystem::path& path, std::string_view text) {
    try {
        // Exports may hold private keys or browsing history: the owner alone reads them.
        ZembAtomicFile::write(path, text, {.fileMode = 0600, .directoryMode = std::nullopt});
        return true;
    } catch (const std::exception& error) {
        showToast(error.what(), true);
        return false;
    }
}

void VEZIzarevViewModel::quickBlockDomain(std::string_view text) {
    const std::string name = BlocklistEngine::normalizeDomain(text);
    if (name.empty())
        return;
    updateConfig(
        [name](ZembDNSConfig& config) { moveName(name, config.customAllowlist, config.customBlocklist); });
    dnsCache_->flush();
    // An "=name" line, a parent name or a wildcard of the allowlist outranks the block.
    const BlocklistDecision decision = blocklistEngine_->evaluate(name);
    if (decision.kind() == BlocklistDecision::Kind::allowlisted) {
        const std::string line = allowingLine(config_, decision.rule());
        showToast(t(zembTemplate("{0} is still allowed by the allowlist entry {1}", {name, line}),
                    zembTemplate("{0} izin listesindeki {1} girdisi yüzünden hâlâ izinli", {name, line})),
                  true);
        return;
    }
    showToast(t(zembTemplate("Blocked {0}", {name}), zembTemplate("{0} engellendi", {name})), false);
}

bool VEZIzarevViewModel::blocksNow(std::string_view name) const {
    return blocklistEngine_ && blocklistEngine_->evaluate(name).isBlocked();
}

void VEZIzarevViewModel::quickAllowDomain(std::string_view text) {
    const std::string name = BlocklistEngine::normalizeDomain(text);
    if (name.empty())
        return;
    updateConfig(
        [name](ZembDNSConfig& config) { moveName(name, config.customBlocklist, config.customAllowlist); });
    dnsCache_->flush();
    showToast(t(zembTemplate("Allowlisted {0}", {name}), zembTemplate("{0} izin listesine eklendi", {name})),
              false);
}

// The self-test.

void VEZIzarevViewModel::runLiveShieldSelfTest() {
    // Each row waits for the reply of the one before; the chain ends back on this thread.
    struct Run : std::enable_shared_from_this<Run> {
        std::shared_ptr<LocalDNSProxyServer> server;
        std::function<void(std::function<void()>)> onMainThread;
        std::function<void()> finished;
        std::size_t row = 0;

        void next() {
            while (row < selfTestDomains.size()) {
                const std::string_view domain = selfTestDomains[row++];
                std::vector<std::uint8_t> query;
                try {
                    query = DNSWireCodec::buildQuery(randomTransactionID(), domain, DNSRecordType::a, 1, true, false);
                } catch (const std::exception&) {
                    continue;  // a row that cannot be built is left out
                }
                auto self = shared_from_this();
                server->processQueryPacket(query, std::string(selfTestClientAddress),
                                           [self](DNSQueryHandler::Reply) { self->onMainThread([self] { self->next(); }); });
                return;
            }
            finished();
        }
    };
    auto run = std::make_shared<Run>();
    run->server = proxyServer_;
    run->onMainThread = mainThreadContinuation();
    run->finished = [this] {
        // The forwarder logged each query before it replied: take those entries in now.
        queryLog_->drain();
        const auto& entries = queryLog_->entries();
        int blocked = 0;
        int upstream = 0;
        std::optional<std::string> failure;  // the resolver's reason of a probe that failed
        for (std::string_view domain : selfTestDomains) {
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const DNSQueryLogEntry& logged) {
                return logged.clientAddress == selfTestClientAddress && logged.domain == domain;
            });
            if (entry == entries.end())
                continue;
            if (entry->action == DNSQueryAction::blocked)
                ++blocked;
            else if (entry->action == DNSQueryAction::allowed || entry->action == DNSQueryAction::cached)
                ++upstream;
            else if (entry->action == DNSQueryAction::failed && !failure)
                failure = entry->answers.empty() ? entry->responseCode : entry->answers.front();
        }
        statsWriter_->submit(queryLog_->stats24h());
        publishLiveTile();
        const std::string b = ZembNumberText::integer(language(), blocked);
        const std::string u = ZembNumberText::integer(language(), upstream);
        // A failed probe is never reported as a completed test.
        if (failure) {
            showToast(t(zembTemplate("Shield self-test: the upstream probe failed ({0}); {1} blocked", {*failure, b}),
                        zembTemplate("Kalkan testi: üst DNS denemesi başarısız ({0}); {1} engellendi", {*failure, b})),
                      true);
            return;
        }
        // Success means the two names the built-in lists block were blocked; otherwise the
        // reason, as far as the rules tell it.
        for (std::size_t probe = 0; probe < 2; ++probe) {
            const std::string domain(selfTestDomains[probe]);
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const DNSQueryLogEntry& logged) {
                return logged.clientAddress == selfTestClientAddress && logged.domain == domain;
            });
            if (entry != entries.end() && entry->action == DNSQueryAction::blocked)
                continue;
            const BlocklistDecision decision = blocklistEngine_->evaluate(domain);
            if (!config_.shieldEnabled) {
                showToast(t("Shield self-test: nothing was blocked because the shield is paused",
                            "Kalkan testi: kalkan duraklatıldığı için hiçbir şey engellenmedi"),
                          true);
            } else if (decision.kind() == BlocklistDecision::Kind::allowlisted) {
                const std::string line = allowingLine(config_, decision.rule());
                showToast(t(zembTemplate("Shield self-test: {0} was not blocked because the allowlist lets it "
                                         "through ({1})",
                                         {domain, line}),
                            zembTemplate("Kalkan testi: {0} engellenmedi, çünkü izin listesi onu geçiriyor ({1})",
                                         {domain, line})),
                          true);
            } else if (decision.kind() == BlocklistDecision::Kind::allowed) {
                showToast(t(zembTemplate("Shield self-test: {0} was not blocked because no enabled rule blocks it",
                                         {domain}),
                            zembTemplate("Kalkan testi: {0} engellenmedi, çünkü onu engelleyen etkin bir kural yok",
                                         {domain})),
                          true);
            } else {
                showToast(t(zembTemplate("Shield self-test: {0} was not blocked", {domain}),
                            zembTemplate("Kalkan testi: {0} engellenmedi", {domain})),
                          true);
            }
            return;
        }
        showToast(t(zembTemplate("Shield self-test completed ({0} blocked, {1} encrypted upstream)", {b, u}),
                    zembTemplate("Kalkan testi tamamlandı ({0} engellendi, {1} şifreli çözümleme)", {b, u})),
                  false);
    };
    run->next();
}

void VEZIzarevViewModel::copyDigCommand(std::string_view domain) {
    const std::uint16_t port = proxyStatus_.isRunning ? proxyStatus_.listeningPort : config_.proxyPort;
    const std::string command = NetworkProfileService::generateDigVerificationCommand(port, domain);
    desktop().copyText(command);
    showToast(t(zembTemplate("Copied: {0}", {command}), zembTemplate("Kopyalandı: {0}", {command})), false);
}
