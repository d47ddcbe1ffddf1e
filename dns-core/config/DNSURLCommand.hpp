#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dns-core/config/NetworkProfileKind.hpp"

// A command that another program, a script or a link sends through a "zembdns:" URL.
class DNSURLCommand {
public:
    enum class Kind { setShield, switchProfile, toggleShield, flushCache, openStudio };

    static DNSURLCommand setShield(bool enabled);
    static DNSURLCommand switchProfile(NetworkProfileKind profile);
    static DNSURLCommand toggleShield();
    static DNSURLCommand flushCache();
    static DNSURLCommand openStudio();

    // The command a URL text names; nothing for another scheme, an unknown command or
    // argument, and for text that is not a well-formed URL (characters a URL cannot hold,
    // a broken percent-escape). Never fails otherwise.
    static std::optional<DNSURLCommand> parse(std::string_view url);

    Kind kind() const { return kind_; }
    // The payload of setShield.
    bool enabled() const { return enabled_; }
    // The payload of switchProfile.
    NetworkProfileKind profile() const { return profile_; }

    // "setShield(enabled: true)", "switchProfile(office)", "toggleShield", … for the log.
    std::string description() const;

    // Cases and their payloads; a payload the case does not carry is not compared.
    bool operator==(const DNSURLCommand& other) const;

private:
    explicit DNSURLCommand(Kind kind) : kind_(kind) {}

    Kind kind_;
    bool enabled_ = false;
    NetworkProfileKind profile_;
};
