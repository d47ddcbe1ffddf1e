#include "dns-core/config/DNSConfigMerge.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembNumberText.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "dns-core/config/NetworkProfileKind.hpp"
#include "dns-core/rules/BlocklistCategory.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/rules/SinkholeMode.hpp"
#include "dns-core/upstream/DNSUpstreamConfiguration.hpp"

namespace {

using nlohmann::json;
using Change = DNSConfigKeptChange;

constexpr std::string_view rewritesKey = "localRewrites";
constexpr std::string_view remoteListsKey = "remoteSubscriptions";
constexpr std::string_view selectionKey = "selectedWireGuardConfigID";
constexpr std::string_view upstreamKey = "upstream";
// What the program alone writes: the schema it wrote in, and a remote list's record of its
// last download, which every refresh rewrites (the application refreshes at start). Neither
// is a change of the user's nor another program's: never merged, never listed.
constexpr std::string_view schemaKey = "schemaVersion";
constexpr std::array<std::string_view, 3> downloadRecordFields = {"ruleCount", "lastUpdated", "lastError"};

// The lists of records with ids, and the field that names an entry to the user.
std::optional<std::string_view> entryNameField(std::string_view key) {
    if (key == rewritesKey)
        return "domainPattern";
    if (key == remoteListsKey || key == "wireGuardConfigs")
        return "name";
    if (key == "wifiRules")
        return "ssidPattern";
    return std::nullopt;
}

bool isLineList(std::string_view key) {
    return key == "customBlocklist" || key == "customAllowlist" || key == "mobileConfigExcludedSSIDs" ||
           key == "enabledCategories";
}

// An entry of `key`'s list as a person or another program set it.
json withoutBookkeeping(std::string_view key, json entry) {
    if (key == remoteListsKey && entry.is_object())
        for (std::string_view field : downloadRecordFields)
            entry.erase(std::string(field));
    return entry;
}

// `entry` with the download record `from` has.
json withBookkeepingOf(std::string_view key, json entry, const json& from) {
    if (key != remoteListsKey || !entry.is_object() || !from.is_object())
        return entry;
    for (std::string_view field : downloadRecordFields) {
        const std::string name(field);
        if (from.contains(name))
            entry[name] = from[name];
        else
            entry.erase(name);
    }
    return entry;
}

std::string shown(const json& value) {
    if (value.is_string())
        return value.get<std::string>();
    return value.dump();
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

// The upstream as its card names it, with the protocol: two choices of one server differ.
// `detailed` names a DoH server by its whole address, for two that read the same otherwise
// (another port or path on one host).
std::string shownUpstream(const json& value, bool detailed = false) {
    try {
        const auto upstream = value.get<DNSUpstreamConfiguration>();
        std::string server = upstream.displaySummary();
        if (detailed && upstream.protocolMode != DNSProtocolMode::dotTLS)
            server = upstream.resolvedDoHURL().value_or(upstream.customDoHURL);
        return server + " (" + upstream.protocolLabel() + ")";
    } catch (const std::exception&) {
        return shown(value);
    }
}

// `value` as shownUpstream() names it, in full when its short form reads like one of
// `others`: a change is named by what differs.
std::optional<std::string> shownUpstreamBeside(const json& value, std::initializer_list<const json*> others) {
    if (value.is_null())
        return std::nullopt;
    const std::string brief = shownUpstream(value);
    for (const json* other : others)
        if (!other->is_null() && *other != value && shownUpstream(*other) == brief)
            return shownUpstream(value, true);
    return brief;
}

// The fields of a list's entry, but for the download record and the id.
std::vector<std::string> changedFields(const json& before, const json& after) {
    std::vector<std::string> fields;
    for (const auto& [field, value] : after.items())
        if (field != "id" && before.value(field, json()) != value)
            fields.push_back(field);
    for (const auto& [field, value] : before.items())
        if (field != "id" && !after.contains(field))
            fields.push_back(field);
    return fields;
}

// An entry edited in one field is named by it: switched on or off, renamed, another
// address or profile; in several, by the entry as a whole.
void describeEdit(Change& change, const json& was, const json& want, std::string_view nameField) {
    const std::vector<std::string> fields = changedFields(was, want);
    if (fields.size() != 1)
        return;
    change.field = fields.front();
    const json& to = want.at(change.field);
    // Only what a text names: a profile's fields (its private key) are never copied.
    if (change.field == "domainPattern") {
        change.entry = textField(was, nameField);
        change.value = shown(to);
    } else if (change.field == "isEnabled" || change.field == "profileKind") {
        change.value = shown(to);
    }
}

struct Merger {
    const json& base;
    const json& mine;  // the whole configuration, for the names the selection shows
    const json& theirs;
    std::vector<Change> changes;

    // The selection by its profile's name in `config`, else as stored.
    static std::optional<std::string> shownSelection(const json& id, const json& config) {
        if (id.is_null())
            return std::nullopt;
        for (const json& profile : config.value("wireGuardConfigs", json::array()))
            if (profile.value("id", json()) == id)
                return textField(profile, "name");
        return shown(id);
    }

    static std::optional<std::string> shownAs(std::string_view setting, const json& value,
                                              const json& config) {
        if (value.is_null())
            return std::nullopt;
        if (setting == selectionKey)
            return shownSelection(value, config);
        if (setting == upstreamKey)
            return shownUpstream(value);
        return shown(value);
    }

    // One value, whole: the upstream too, whose fields make sense only together.
    void mergeValue(json& onto, const std::string& key, const json& before, const json& wanted) {
        const json now = onto.value(key, json());
        Change change{.setting = key,
                      .entry = {},
                      .kind = Change::Kind::set,
                      .value = shownAs(key, wanted, mine),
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
            change.standing = shownAs(key, now, theirs);
        }
        if (key == upstreamKey) {
            change.value = shownUpstreamBeside(wanted, {&before, &now});
            if (change.outcome == Change::Outcome::overtaken)
                change.standing = shownUpstreamBeside(now, {&before, &wanted});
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
        // A line a hand-written file holds twice is one change.
        const auto firstOf = [](const json& in, const json& line) {
            return &*std::find(in.begin(), in.end(), line) == &line;
        };
        for (const json& line : before) {
            if (holds(wanted, line) || !firstOf(before, line))
                continue;
            // Every copy of the line: a hand-written file may hold it twice.
            const bool there = std::erase(list.get_ref<json::array_t&>(), line) > 0;
            changes.push_back({.setting = key,
                               .entry = shown(line),
                               .kind = Change::Kind::removed,
                               .value = std::nullopt,
                               .outcome = there ? Change::Outcome::made : Change::Outcome::alreadyMade,
                               .standing = std::nullopt});
        }
        for (const json& line : wanted) {
            if (holds(before, line) || !firstOf(wanted, line))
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
        const auto own = [&key](const json& entry) { return withoutBookkeeping(key, entry); };
        // Equal as the user sees it: but for the download record, and for a rewrite's id,
        // which a rule the tool made again has new.
        const auto sameRecord = [&](const json& first, const json& second) {
            json a = own(first);
            json b = own(second);
            if (rewrites) {
                a.erase("id");
                b.erase("id");
                a["domainPattern"] = rewriteName(a);
                b["domainPattern"] = rewriteName(b);
            }
            return a == b;
        };
        // Whether `entry` is the rule `was` as it was: by id, or made again unchanged by the
        // tool under a new id, which is the same rule.
        const auto holdsWas = [&](const json& entry, const json& was) {
            return idOf(entry) == idOf(was) ? own(entry) == own(was) : rewrites && sameRecord(entry, was);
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
            if (!was)
                was = replacement(entry, before, wanted);
            if (!was || own(*was) != own(entry))
                pairs.emplace_back(was, &entry);
        }

        std::vector<std::optional<Change>> done(pairs.size());
        // Whether the rule at `from`, which holds the name the rule at `start` is renamed to,
        // goes on by the user's renames still to make back to `start`'s own name (a → b while
        // b → a): a ring of renames that no other program's rule breaks, made one by one.
        const auto renamesRound = [&](std::size_t from, std::size_t start) {
            for (std::size_t step = 0, at = from; step < pairs.size(); ++step) {
                const auto next = std::find_if(pairs.begin(), pairs.end(), [&](const auto& pair) {
                    const auto& [was, want] = pair;
                    return !done[static_cast<std::size_t>(&pair - pairs.data())] && was && want &&
                           holdsWas(list[at], *was) && rewriteName(*want) != rewriteName(*was);
                });
                if (next == pairs.end())
                    return false;
                const auto holder = indexWhere([&](const json& e) {
                    return &e != &list[at] && rewriteName(e) == rewriteName(*next->second);
                });
                if (!holder)
                    return false;
                if (*holder == start)
                    return true;
                at = *holder;
            }
            return false;
        };
        // One change, or nothing yet while it meets a name that another entry holds: that
        // one may be among the user's own changes still to make (printer.lan → nas.lan while
        // nas.lan → nas-old.lan). On the `last` round what still holds the name stands.
        const auto attempt = [&](const json* was, const json* want, bool last) -> std::optional<Change> {
            const json& named = want ? *want : *was;
            std::optional<std::size_t> at;
            for (const json* side : {want, was})
                if (side && !at)
                    at = indexWhere([&](const json& e) { return idOf(e) == idOf(*side); });
            if (!at && was)
                at = indexWhere([&](const json& e) { return holdsWas(e, *was); });
            bool byName = false;
            if (!at && rewrites) {
                at = indexWhere([&](const json& e) { return rewriteName(e) == rewriteName(named); });
                byName = at.has_value();
            }
            Change change{.setting = key,
                          .entry = textField(named, nameField),
                          .kind = !was   ? Change::Kind::added
                                  : want ? Change::Kind::changed
                                         : Change::Kind::removed,
                          .value = want ? std::optional(shownEntry(*want)) : std::nullopt,
                          .outcome = Change::Outcome::made,
                          .standing = std::nullopt};
            if (was && want)
                describeEdit(change, own(*was), own(*want), nameField);
            const auto overtakenBy = [&](std::optional<std::size_t> standing) {
                change.outcome = Change::Outcome::overtaken;
                change.standing = standing ? std::optional(shownEntry(list[*standing])) : std::nullopt;
            };
            if (want ? (at && sameRecord(list[*at], *want)) : !at) {
                change.outcome = Change::Outcome::alreadyMade;
            } else if (byName && !last) {
                return std::nullopt;
            } else if (was && at && holdsWas(list[*at], *was)) {
                const auto clash = want && rewrites ? indexWhere([&](const json& e) {
                    return &e != &list[*at] && rewriteName(e) == rewriteName(*want);
                })
                                                    : std::nullopt;
                if (!want) {
                    // Every copy of it: a hand-written file may hold one twice.
                    std::erase_if(list.get_ref<json::array_t&>(), [&](const json& e) {
                        return rewrites ? sameRecord(e, *was) : idOf(e) == idOf(*was) && own(e) == own(*was);
                    });
                } else if (clash && !last) {
                    return std::nullopt;
                } else if (clash && !renamesRound(*clash, *at)) {
                    // Renamed onto a name another program's rule holds: named as the rule
                    // wanted, beside the one that stands.
                    change.entry = textField(*want, nameField);
                    change.value = shownEntry(*want);
                    change.field.clear();
                    overtakenBy(clash);
                } else {
                    list[*at] = withBookkeepingOf(key, *want, list[*at]);
                }
            } else if (!was && !at) {
                const auto position =
                    static_cast<std::size_t>(std::find(wanted.begin(), wanted.end(), *want) - wanted.begin());
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())),
                            *want);
            } else {
                overtakenBy(at);
            }
            return change;
        };
        // A last round settles one change, and the others try again: a ring of renames, once
        // opened, closes by ordinary rounds.
        for (bool last = false;;) {
            bool moved = false;
            for (std::size_t i = 0; i < pairs.size() && !(last && moved); ++i) {
                if (!done[i])
                    moved = (done[i] = attempt(pairs[i].first, pairs[i].second, last)).has_value() || moved;
            }
            if (std::all_of(done.begin(), done.end(), [](const auto& change) { return change.has_value(); }))
                break;
            last = !moved;
        }
        for (std::optional<Change>& change : done)
            changes.push_back(std::move(*change));
    }

    // The selection names a profile that is there. The user's choice of one another program
    // removed gives way to theirs; a profile this merge removed (the user deleted the one
    // another program chose) leaves the user's choice selected, else the first one, as
    // deleting a profile does. A selection cleared by deleting its profile goes with that
    // deletion: where another program changed the profile meanwhile, it stays, selected.
    void keepSelectionTrue(json& onto) {
        const auto holds = [](const json& config, const json& id) {
            for (const json& profile : config.value("wireGuardConfigs", json::array()))
                if (profile.value("id", json()) == id)
                    return true;
            return false;
        };
        const json was = base.value(selectionKey, json());
        const json wanted = mine.value(selectionKey, json());
        const auto selectionChange = std::find_if(changes.begin(), changes.end(), [](const Change& change) {
            return change.setting == selectionKey;
        });
        if (onto.value(selectionKey, json()).is_null() && wanted.is_null() && !was.is_null() &&
            holds(onto, was) && !holds(mine, was) && selectionChange != changes.end() &&
            selectionChange->outcome == Change::Outcome::made) {
            onto[selectionKey] = was;
            changes.erase(selectionChange);
            return;
        }
        if (onto.value(selectionKey, json()).is_null() || holds(onto, onto[selectionKey]))
            return;
        const json now = theirs.value(selectionKey, json());
        for (Change& change : changes) {
            if (change.setting != selectionKey || change.outcome != Change::Outcome::made)
                continue;
            onto[selectionKey] = now;
            change.outcome = Change::Outcome::overtaken;
            change.standing = std::nullopt;  // another program removed the one chosen
        }
        const json selected = onto.value(selectionKey, json());
        const json profiles = onto.value("wireGuardConfigs", json::array());
        if (selected.is_null()) {
            onto.erase(selectionKey);
        } else if (!holds(onto, selected) && holds(theirs, selected)) {
            onto[selectionKey] = !wanted.is_null() && holds(onto, wanted) ? wanted
                                 : profiles.empty()                      ? json()
                                                                         : profiles.front().value("id", json());
            // The user's choice, which another program's stood in the way of, is made after all.
            for (Change& change : changes)
                if (change.setting == selectionKey && onto[selectionKey] == wanted) {
                    change.outcome = Change::Outcome::made;
                    change.standing = std::nullopt;
                }
        }
        if (onto.value(selectionKey, json()).is_null())
            onto.erase(selectionKey);
    }
};

std::string text(std::string_view en, std::string_view tr, ZembLanguage language) {
    return zembText(en, tr, std::nullopt, language);
}

std::string shieldText(bool on, ZembLanguage language) {
    return on ? text("Shield on", "Kalkan açık", language) : text("Shield off", "Kalkan kapalı", language);
}

// A value set, as the settings name it: "Cache size → 1000".
std::string settingText(std::string_view setting, const std::string& to, ZembLanguage language) {
    if (setting == "proxyPort")
        return text(zembTemplate("Listening port → {0}", {to}), zembTemplate("Dinleme portu → {0}", {to}),
                    language);
    if (setting == "cacheEnabled")
        return text(zembTemplate("Cache → {0}", {to}), zembTemplate("Önbellek → {0}", {to}), language);
    if (setting == "cacheMaxEntries")
        return text(zembTemplate("Cache size → {0}", {to}), zembTemplate("Önbellek boyutu → {0}", {to}),
                    language);
    if (setting == "activeProfileKind")
        return text(zembTemplate("Network profile → {0}", {to}), zembTemplate("Ağ profili → {0}", {to}),
                    language);
    if (setting == "autoSwitchWiFiProfiles")
        return text(zembTemplate("Automatic Wi-Fi profiles → {0}", {to}),
                    zembTemplate("Otomatik Wi-Fi profilleri → {0}", {to}), language);
    if (setting == "defaultUnknownWiFiProfile")
        return text(zembTemplate("Profile for unknown Wi-Fi → {0}", {to}),
                    zembTemplate("Bilinmeyen Wi-Fi için profil → {0}", {to}), language);
    if (setting == upstreamKey)
        return text(zembTemplate("Upstream → {0}", {to}), zembTemplate("Üst DNS → {0}", {to}), language);
    if (setting == "sinkholeMode")
        return text(zembTemplate("Sinkhole mode → {0}", {to}), zembTemplate("Kara delik kipi → {0}", {to}),
                    language);
    if (setting == selectionKey)
        return text(zembTemplate("WireGuard profile → {0}", {to}),
                    zembTemplate("WireGuard profili → {0}", {to}), language);
    if (setting == "startInMenuBarOnly")
        return text(zembTemplate("Start in menu bar only → {0}", {to}),
                    zembTemplate("Yalnızca menü çubuğunda başlat → {0}", {to}), language);
    if (setting == "hideDockIcon")
        return text(zembTemplate("Hide dock icon → {0}", {to}),
                    zembTemplate("Dock simgesini gizle → {0}", {to}), language);
    if (setting == "notificationsEnabled")
        return text(zembTemplate("Notifications → {0}", {to}), zembTemplate("Bildirimler → {0}", {to}),
                    language);
    const std::string name(setting);
    return text(zembTemplate("Setting {0} → {1}", {name, to}), zembTemplate("{0} ayarı → {1}", {name, to}),
                language);
}

// A value as the settings show it: a switch on or off, a count in the language's figures, a
// profile or mode by its title.
std::string valueText(std::string_view setting, const std::optional<std::string>& value,
                      ZembLanguage language) {
    if (!value)
        return text("None", "Yok", language);
    if (*value == "true")
        return text("On", "Açık", language);
    if (*value == "false")
        return text("Off", "Kapalı", language);
    if (setting == "cacheMaxEntries") {
        try {
            return ZembNumberText::integer(language, std::stoll(*value));
        } catch (const std::exception&) {
            return *value;
        }
    }
    if (setting == "activeProfileKind" || setting == "defaultUnknownWiFiProfile")
        if (const auto kind = NetworkProfileKind::fromRaw(*value))
            return kind->localizedTitle(language);
    if (setting == "sinkholeMode")
        if (const auto mode = SinkholeMode::fromRaw(*value))
            return mode->localizedTitle(language);
    return *value;
}

using Kind = DNSConfigKeptChange::Kind;

// An entry of a list as the user knows it: "Remote list Ads removed".
std::string entryText(std::string_view setting, Kind kind, const std::string& entry, ZembLanguage language) {
    if (setting == remoteListsKey)
        return kind == Kind::added ? text(zembTemplate("Remote list {0} added", {entry}),
                                          zembTemplate("{0} uzak listesi eklendi", {entry}), language)
               : kind == Kind::removed
                   ? text(zembTemplate("Remote list {0} removed", {entry}),
                          zembTemplate("{0} uzak listesi kaldırıldı", {entry}), language)
                   : text(zembTemplate("Remote list {0} changed", {entry}),
                          zembTemplate("{0} uzak listesi değiştirildi", {entry}), language);
    if (setting == "wifiRules")
        return kind == Kind::added ? text(zembTemplate("Wi-Fi rule {0} added", {entry}),
                                          zembTemplate("{0} Wi-Fi kuralı eklendi", {entry}), language)
               : kind == Kind::removed
                   ? text(zembTemplate("Wi-Fi rule {0} removed", {entry}),
                          zembTemplate("{0} Wi-Fi kuralı kaldırıldı", {entry}), language)
                   : text(zembTemplate("Wi-Fi rule {0} changed", {entry}),
                          zembTemplate("{0} Wi-Fi kuralı değiştirildi", {entry}), language);
    if (setting == "wireGuardConfigs")
        return kind == Kind::added ? text(zembTemplate("WireGuard profile {0} added", {entry}),
                                          zembTemplate("{0} WireGuard profili eklendi", {entry}), language)
               : kind == Kind::removed
                   ? text(zembTemplate("WireGuard profile {0} removed", {entry}),
                          zembTemplate("{0} WireGuard profili kaldırıldı", {entry}), language)
                   : text(zembTemplate("WireGuard profile {0} changed", {entry}),
                          zembTemplate("{0} WireGuard profili değiştirildi", {entry}), language);
    if (setting == "customAllowlist")
        return kind == Kind::removed
                   ? text(zembTemplate("Allowlist entry {0} removed", {entry}),
                          zembTemplate("{0} izin listesi girdisi kaldırıldı", {entry}), language)
                   : text(zembTemplate("Allowlist entry {0} added", {entry}),
                          zembTemplate("{0} izin listesi girdisi eklendi", {entry}), language);
    if (setting == "mobileConfigExcludedSSIDs")
        return kind == Kind::removed
                   ? text(zembTemplate("Excluded network {0} removed", {entry}),
                          zembTemplate("Hariç tutulan ağ {0} kaldırıldı", {entry}), language)
                   : text(zembTemplate("Excluded network {0} added", {entry}),
                          zembTemplate("Hariç tutulan ağ {0} eklendi", {entry}), language);
    if (setting == "enabledCategories") {
        const auto category = BlocklistCategory::fromRaw(entry);
        const std::string title = category ? category->localizedTitle(language) : entry;
        return kind == Kind::removed ? text(zembTemplate("Category {0} off", {title}),
                                            zembTemplate("{0} kategorisi kapalı", {title}), language)
                                     : text(zembTemplate("Category {0} on", {title}),
                                            zembTemplate("{0} kategorisi açık", {title}), language);
    }
    return kind == Kind::removed
               ? text(zembTemplate("Blocklist entry {0} removed", {entry}),
                      zembTemplate("{0} engelleme listesi girdisi kaldırıldı", {entry}), language)
               : text(zembTemplate("Blocklist entry {0} added", {entry}),
                      zembTemplate("{0} engelleme listesi girdisi eklendi", {entry}), language);
}

// An entry switched on or off: "Remote list Ads switched off".
std::optional<std::string> switchedText(std::string_view setting, const std::string& entry, bool on,
                                        ZembLanguage language) {
    if (setting == rewritesKey)
        return on ? text(zembTemplate("Rewrite {0} switched on", {entry}),
                         zembTemplate("{0} yönlendirmesi açıldı", {entry}), language)
                  : text(zembTemplate("Rewrite {0} switched off", {entry}),
                         zembTemplate("{0} yönlendirmesi kapatıldı", {entry}), language);
    if (setting == remoteListsKey)
        return on ? text(zembTemplate("Remote list {0} switched on", {entry}),
                         zembTemplate("{0} uzak listesi açıldı", {entry}), language)
                  : text(zembTemplate("Remote list {0} switched off", {entry}),
                         zembTemplate("{0} uzak listesi kapatıldı", {entry}), language);
    if (setting == "wifiRules")
        return on ? text(zembTemplate("Wi-Fi rule {0} switched on", {entry}),
                         zembTemplate("{0} Wi-Fi kuralı açıldı", {entry}), language)
                  : text(zembTemplate("Wi-Fi rule {0} switched off", {entry}),
                         zembTemplate("{0} Wi-Fi kuralı kapatıldı", {entry}), language);
    return std::nullopt;
}

// An entry edited in one field (DNSConfigKeptChange::field) other than a rewrite's address.
std::optional<std::string> editText(const DNSConfigKeptChange& change, ZembLanguage language) {
    if (change.kind != Kind::changed || !change.value)
        return std::nullopt;
    const std::string& entry = change.entry;
    const std::string& to = *change.value;
    if (change.field == "isEnabled")
        return switchedText(change.setting, entry, to == "true", language);
    if (change.setting == rewritesKey && change.field == "domainPattern")
        return text(zembTemplate("Rewrite {0} renamed to {1}", {entry, to}),
                    zembTemplate("{0} yönlendirmesinin adı {1} oldu", {entry, to}), language);
    if (change.setting == rewritesKey && change.field == "note")
        return text(zembTemplate("Rewrite {0}: note changed", {entry}),
                    zembTemplate("{0} yönlendirmesinin notu değiştirildi", {entry}), language);
    if (change.setting == "wifiRules" && change.field == "profileKind") {
        const auto kind = NetworkProfileKind::fromRaw(to);
        const std::string title = kind ? kind->localizedTitle(language) : to;
        return text(zembTemplate("Wi-Fi rule {0} → {1}", {entry, title}),
                    zembTemplate("{0} Wi-Fi kuralı → {1}", {entry, title}), language);
    }
    return std::nullopt;
}

}  // namespace

std::optional<DNSConfigMerge> DNSConfigMerge::of(const ZembDNSConfig& base, const ZembDNSConfig& mine,
                                                 const ZembDNSConfig& theirs) {
    try {
        const json before = base;
        const json wanted = mine;
        const json now = theirs;
        json merged = now;
        Merger merger{.base = before, .mine = wanted, .theirs = now, .changes = {}};
        std::vector<std::string> keys;
        for (const auto& [key, value] : wanted.items())
            keys.push_back(key);
        for (const auto& [key, value] : before.items())
            if (!wanted.contains(key))
                keys.push_back(key);
        for (const std::string& key : keys) {
            const json was = before.value(key, json());
            const json want = wanted.value(key, json());
            if (was == want || key == schemaKey)
                continue;
            if (const auto nameField = entryNameField(key); nameField && was.is_array() && want.is_array())
                merger.mergeEntries(merged, key, *nameField, was, want);
            else if (isLineList(key) && was.is_array() && want.is_array())
                merger.mergeLines(merged, key, was, want);
            else
                merger.mergeValue(merged, key, was, want);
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
        if (const std::optional<std::string> edited = editText(*this, language))
            return *edited;
        if (setting == "shieldEnabled" && shown)
            return shieldText(*shown == "true", language);
        if (setting == rewritesKey)
            return shown ? text(zembTemplate("Rewrite {0} → {1}", {entry, *shown}),
                                zembTemplate("Yönlendirme {0} → {1}", {entry, *shown}), language)
                         : text(zembTemplate("Rewrite {0} removed", {entry}),
                                zembTemplate("{0} yönlendirmesi kaldırıldı", {entry}), language);
        if (kind != Kind::set)
            return entryText(setting, kind, entry, language);
        return settingText(setting, valueText(setting, shown, language), language);
    };
    const std::string change = made(value);
    if (outcome != Outcome::overtaken)
        return change;
    if (!standing)
        return text(zembTemplate("Not applied: {0}; another program removed it", {change}),
                    zembTemplate("Uygulanmadı: {0}; başka bir program bunu kaldırdı", {change}), language);
    // A list's entry another program edited: what it holds now is no one value.
    if (kind != Kind::set && setting != rewritesKey)
        return text(zembTemplate("Not applied: {0}; another program changed it", {change}),
                    zembTemplate("Uygulanmadı: {0}; başka bir program bunu değiştirdi", {change}), language);
    const std::string instead = setting == "shieldEnabled" ? shieldText(*standing == "true", language)
                                : setting == rewritesKey   ? *standing
                                                           : valueText(setting, standing, language);
    return text(zembTemplate("Not applied: {0}; another program set {1} instead", {change, instead}),
                zembTemplate("Uygulanmadı: {0}; başka bir program yerine {1} ayarladı", {change, instead}),
                language);
}

bool DNSConfigMerge::changesSettings(const ZembDNSConfig& base, const ZembDNSConfig& mine) {
    // Copies without what the program writes for itself; the same fields the merge leaves out.
    const auto settings = [](ZembDNSConfig config) {
        config.schemaVersion = 0;
        for (RemoteBlocklistSubscription& list : config.remoteSubscriptions) {
            list.ruleCount = 0;
            list.lastUpdated.reset();
            list.lastError.reset();
        }
        return config;
    };
    return settings(base) != settings(mine);
}
