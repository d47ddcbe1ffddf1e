#pragma once

#include <optional>
#include <string>

#include "dns-core/rules/BlocklistMatchSource.hpp"

// The engine's verdict for one name. The rule text tells the kind of rule that
// matched ("=" plus the name, the bare suffix, "@@=…" or "@@||…^").
class BlocklistDecision {
public:
    enum class Kind { allowlisted, blocked, allowed };

    static BlocklistDecision allowlisted(std::string rule) {
        return BlocklistDecision(Kind::allowlisted, std::move(rule), std::nullopt);
    }
    static BlocklistDecision blocked(std::string rule, BlocklistMatchSource source) {
        return BlocklistDecision(Kind::blocked, std::move(rule), std::move(source));
    }
    static BlocklistDecision allowed() { return BlocklistDecision(Kind::allowed, {}, std::nullopt); }

    Kind kind() const { return kind_; }
    bool isBlocked() const { return kind_ == Kind::blocked; }
    // The matching rule; empty when allowed.
    const std::string& rule() const { return rule_; }
    // Where a block came from; none unless blocked.
    const std::optional<BlocklistMatchSource>& source() const { return source_; }

    bool operator==(const BlocklistDecision&) const = default;

private:
    BlocklistDecision(Kind kind, std::string rule, std::optional<BlocklistMatchSource> source)
        : kind_(kind), rule_(std::move(rule)), source_(std::move(source)) {}

    Kind kind_;
    std::string rule_;
    std::optional<BlocklistMatchSource> source_;
};
