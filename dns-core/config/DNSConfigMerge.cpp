#include "dns-core/config/DNSConfigMerge.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"

namespace {

using nlohmann::json;
using Change = DNSConfigKeptChange;

constexpr std::string_view rewritesKey = "localRewrites";
constexpr std::string_view selectionKey = "selectedWireGuardConfigID";

// The lists of records with ids, and the field that names an entry to the user.
std::optional<std::string_view> entryNameField(std::string_view key) {
    if (key == rewritesKey)
        return "domainPattern";
    if (key == "remoteSubscriptions" || key == "wireGuardConfigs")
        return "name";
    if (key == "wifiRules")
        return "ssidPattern";
    return std::nullopt;
}

bool isLineList(std::string_view key) {
    return key == "customBlocklist" || key == "customAllowlist" || key == "mobileConfigExcludedSSIDs" ||
           key == "enabledCategories";
}

std::string shown(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
}

std::optional<std::string> shownValue(const json& value) {
    if (value.is_null())
        return std::nullopt;
    return shown(value);
}

std::string textField(const json& entry, std::string_view field) {
    const auto found = entry.find(field);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::string idOf(const json& entry) {
    return textField(entry, "id");
}

std::string rewriteName(const json& entry) {
    return DNSRewriteEngine::normalForm(textField(entry, "domainPattern"));
}

struct Merger {
    const json& mine;  // the whole configuration, for the names the selection shows
    const json& theirs;
    std::vector<Change> changes;

    // The selection by its profile's name in `config`, else as stored.
    std::optional<std::string> shownSelection(const json& id, const json& config) const {
        if (id.is_null())
            return std::nullopt;
        for (const json& profile : config.value("wireGuardConfigs", json::array()))
            if (profile.value("id", json()) == id)
                return textField(profile, "name");
        return shown(id);
    }

    std::optional<std::string> shownAs(const std::string& setting, const json& value,
                                       const json& config) const {
        return setting == selectionKey ? shownSelection(value, config) : shownValue(value);
    }

    // One value: `onto` is theirs's object holding it.
    void mergeValue(json& onto, const std::string& key, const std::string& setting, const json& before,
                    const json& wanted) {
        if (before == wanted)
            return;
        if (before.is_object() && wanted.is_object() && onto.contains(key) && onto[key].is_object()) {
            std::set<std::string> keys;
            for (const auto& [sub, value] : before.items())
                keys.insert(sub);
            for (const auto& [sub, value] : wanted.items())
                keys.insert(sub);
            for (const std::string& sub : keys)
                mergeValue(onto[key], sub, setting + "." + sub, before.value(sub, json()),
                           wanted.value(sub, json()));
            return;
        }
        const json now = onto.value(key, json());
        Change change{.setting = setting,
                      .entry = {},
                      .kind = Change::Kind::set,
                      .value = shownAs(setting, wanted, mine),
                      .outcome = Change::Outcome::made,
                      .standing = std::nullopt};
        if (now == wanted) {
            change.outcome = Change::Outcome::alreadyMade;
        } else if (now == before) {
            if (wanted.is_null())
                onto.erase(key);
            else
                onto[key] = wanted;
        } else {
            change.outcome = Change::Outcome::overtaken;
            change.standing = shownAs(setting, now, theirs);
        }
        changes.push_back(std::move(change));
    }

    void mergeLines(json& onto, const std::string& key, const json& before, const json& wanted) {
        json& list = onto[key];
        if (!list.is_array())
            list = json::array();
        const auto holds = [](const json& in, const json& line) {
            return std::find(in.begin(), in.end(), line) != in.end();
        };
        for (const json& line : before) {
            if (holds(wanted, line))
                continue;
            const bool there = holds(list, line);
            if (there)
                list.erase(std::find(list.begin(), list.end(), line));
            changes.push_back({.setting = key,
                               .entry = shown(line),
                               .kind = Change::Kind::removed,
                               .value = std::nullopt,
                               .outcome = there ? Change::Outcome::made : Change::Outcome::alreadyMade,
                               .standing = std::nullopt});
        }
        for (const json& line : wanted) {
            if (holds(before, line))
                continue;
            const bool there = holds(list, line);
            if (!there)
                list.push_back(line);
            changes.push_back({.setting = key,
                               .entry = shown(line),
                               .kind = Change::Kind::added,
                               .value = shown(line),
                               .outcome = there ? Change::Outcome::alreadyMade : Change::Outcome::made,
                               .standing = std::nullopt});
        }
    }

    // Records with ids. A rewrite also meets its counterpart by name: zembdns-cli replaces
    // a name's rule with one of a new id.
    void mergeEntries(json& onto, const std::string& key, std::string_view nameField, const json& before,
                      const json& wanted) {
        const bool rewrites = key == rewritesKey;
        json& list = onto[key];
        if (!list.is_array())
            list = json::array();
        const auto withID = [](const json& in, const std::string& id) -> const json* {
            for (const json& entry : in)
                if (idOf(entry) == id)
                    return &entry;
            return nullptr;
        };
        const auto indexWhere = [&list](auto&& matches) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (matches(list[i]))
                    return i;
            return std::nullopt;
        };
        const auto shownEntry = [&](const json& entry) {
            return rewrites ? textField(entry, "targetIP") : textField(entry, nameField);
        };
        // Equal but for the id, which a rule the tool made again has new.
        const auto sameRecord = [rewrites](json a, json b) {
            if (rewrites) {
                a.erase("id");
                b.erase("id");
                a["domainPattern"] = rewriteName(a);
                b["domainPattern"] = rewriteName(b);
            }
            return a == b;
        };

        // A rule the user replaced by one of the same name (the application, like the tool,
        // gives it a new id) is that rule changed.
        const auto replacement = [&](const json& entry, const json& in, const json& other) -> const json* {
            if (!rewrites)
                return nullptr;
            for (const json& candidate : in)
                if (rewriteName(candidate) == rewriteName(entry) && !withID(other, idOf(candidate)))
                    return &candidate;
            return nullptr;
        };
        // Removals first, so that a rule removed makes way for a new one of its name.
        std::vector<std::pair<const json*, const json*>> pairs;
        for (const json& entry : before)
            if (!withID(wanted, idOf(entry)) && !replacement(entry, wanted, before))
                pairs.emplace_back(&entry, nullptr);
        for (const json& entry : wanted) {
            const json* was = withID(before, idOf(entry));
            pairs.emplace_back(was ? was : replacement(entry, before, wanted), &entry);
        }

        for (const auto& pair : pairs) {
            const json* was = pair.first;
            const json* want = pair.second;
            if (was && want && *was == *want)
                continue;
            const json& named = want ? *want : *was;
            std::optional<std::size_t> at;
            for (const json* side : {want, was})
                if (side && !at)
                    at = indexWhere([&](const json& e) { return idOf(e) == idOf(*side); });
            if (!at && rewrites)
                at = indexWhere([&](const json& e) { return rewriteName(e) == rewriteName(named); });
            Change change{.setting = key,
                          .entry = textField(named, nameField),
                          .kind = !was   ? Change::Kind::added
                                  : want ? Change::Kind::changed
                                         : Change::Kind::removed,
                          .value = want ? std::optional(shownEntry(*want)) : std::nullopt,
                          .outcome = Change::Outcome::made,
                          .standing = std::nullopt};
            const auto overtakenBy = [&](std::optional<std::size_t> standing) {
                change.outcome = Change::Outcome::overtaken;
                change.standing = standing ? std::optional(shownEntry(list[*standing])) : std::nullopt;
            };
            if (want ? (at && sameRecord(list[*at], *want)) : !at) {
                change.outcome = Change::Outcome::alreadyMade;
            } else if (was && at && list[*at] == *was) {
                if (!want) {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(*at));
                } else if (const auto clash = rewrites ? indexWhere([&](const json& e) {
                               return &e != &list[*at] && rewriteName(e) == rewriteName(*want);
                           })
                                                       : std::nullopt) {
                    overtakenBy(clash);  // renamed onto a name another program's rule holds
                } else {
                    list[*at] = *want;
                }
            } else if (!was && !at) {
                const auto position =
                    static_cast<std::size_t>(std::find(wanted.begin(), wanted.end(), *want) - wanted.begin());
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())),
                            *want);
            } else {
                overtakenBy(at);
            }
            changes.push_back(std::move(change));
        }
    }

    // A selection of a profile that is no longer there selects nothing: theirs stands.
    void keepSelectionTrue(json& onto) {
        const json selected = onto.value(selectionKey, json());
        if (selected.is_null())
            return;
        for (const json& profile : onto.value("wireGuardConfigs", json::array()))
            if (profile.value("id", json()) == selected)
                return;
        for (Change& change : changes) {
            if (change.setting != selectionKey || change.outcome != Change::Outcome::made)
                continue;
            const json now = theirs.value(selectionKey, json());
            if (now.is_null())
                onto.erase(selectionKey);
            else
                onto[selectionKey] = now;
            change.outcome = Change::Outcome::overtaken;
            change.standing = shownSelection(now, theirs);
        }
    }
};

std::string text(std::string_view en, std::string_view tr, ZembLanguage language) {
    return zembText(en, tr, std::nullopt, language);
}

std::string shieldText(bool on, ZembLanguage language) {
    return on ? text("Shield on", "Kalkan açık", language) : text("Shield off", "Kalkan kapalı", language);
}

}  // namespace

std::optional<DNSConfigMerge> DNSConfigMerge::of(const ZembDNSConfig& base, const ZembDNSConfig& mine,
                                                 const ZembDNSConfig& theirs) {
    try {
        const json before = base;
        const json wanted = mine;
        const json now = theirs;
        json merged = now;
        Merger merger{.mine = wanted, .theirs = now, .changes = {}};
        std::vector<std::string> keys;
        for (const auto& [key, value] : wanted.items())
            keys.push_back(key);
        for (const auto& [key, value] : before.items())
            if (!wanted.contains(key))
                keys.push_back(key);
        for (const std::string& key : keys) {
            const json was = before.value(key, json());
            const json want = wanted.value(key, json());
            if (was == want)
                continue;
            if (const auto nameField = entryNameField(key); nameField && was.is_array() && want.is_array())
                merger.mergeEntries(merged, key, *nameField, was, want);
            else if (isLineList(key) && was.is_array() && want.is_array())
                merger.mergeLines(merged, key, was, want);
            else
                merger.mergeValue(merged, key, key, was, want);
        }
        merger.keepSelectionTrue(merged);
        return DNSConfigMerge{.merged = decodeZembDNSConfig(merged, nullptr),
                              .changes = std::move(merger.changes)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string DNSConfigKeptChange::localizedText(ZembLanguage language) const {
    const auto made = [&](const std::optional<std::string>& shown) -> std::string {
        if (setting == "shieldEnabled" && shown)
            return shieldText(*shown == "true", language);
        if (setting == rewritesKey)
            return shown ? text(zembTemplate("Rewrite {0} → {1}", {entry, *shown}),
                                zembTemplate("Yönlendirme {0} → {1}", {entry, *shown}), language)
                         : text(zembTemplate("Rewrite {0} removed", {entry}),
                                zembTemplate("{0} yönlendirmesi kaldırıldı", {entry}), language);
        switch (kind) {
            case Kind::set:
                return shown ? text(zembTemplate("Setting {0} → {1}", {setting, *shown}),
                                    zembTemplate("{0} ayarı → {1}", {setting, *shown}), language)
                             : text(zembTemplate("Setting {0} cleared", {setting}),
                                    zembTemplate("{0} ayarı temizlendi", {setting}), language);
            case Kind::added:
                return text(zembTemplate("{0}: {1} added", {setting, entry}),
                            zembTemplate("{0}: {1} eklendi", {setting, entry}), language);
            case Kind::changed:
                return text(zembTemplate("{0}: {1} changed", {setting, entry}),
                            zembTemplate("{0}: {1} değiştirildi", {setting, entry}), language);
            case Kind::removed:
                break;
        }
        return text(zembTemplate("{0}: {1} removed", {setting, entry}),
                    zembTemplate("{0}: {1} kaldırıldı", {setting, entry}), language);
    };
    const std::string change = made(value);
    if (outcome != Outcome::overtaken)
        return change;
    if (!standing)
        return text(zembTemplate("Not applied: {0}; another program removed it", {change}),
                    zembTemplate("Uygulanmadı: {0}; başka bir program bunu kaldırdı", {change}), language);
    const std::string instead =
        setting == "shieldEnabled" ? shieldText(*standing == "true", language) : *standing;
    return text(zembTemplate("Not applied: {0}; another program set {1} instead", {change, instead}),
                zembTemplate("Uygulanmadı: {0}; başka bir program yerine {1} ayarladı", {change, instead}),
                language);
}
