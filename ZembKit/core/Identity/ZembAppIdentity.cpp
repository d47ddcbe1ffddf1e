/*
 * Maps product names to ZembAppIdentity values and back. The names table, indexed by the enum
 * value, serves both directions: rawValue and caseName read a row, fromRaw searches for one. Loose
 * names go through resolve, which reduces them to a key and tries the aliases before fromRaw;
 * current feeds it what is known about the running program. JSON reading skips that reduction and
 * accepts raw values only.
 */
#include "ZembKit/core/Identity/ZembAppIdentity.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// One row of the table below. A row's position is its enum value, so rows must stay in the order
// of ZembAppIdentity::Value; a swapped pair would exchange two products' names without a compile
// error.
struct Names {
    std::string_view caseName;
    std::string_view raw;
};

// clang-format off
constexpr std::array<Names, ZembAppIdentity::caseCount> names{{
    {"zembDesk", "zembdesk"}, {"zembShuttle", "zembshuttle"}, {"zembScrub", "zembscrub"}, {"zembSorter", "zembsorter"}, {"zembRelabel", "zembrelabel"},
    {"zembStash", "zembstash"}, {"zembLaunch", "zemblaunch"}, {"zembClip", "zembclip"}, {"zembPad", "zembpad"}, {"zembNotePlus", "zembnoteplus"},
    {"zembFind", "zembfind"}, {"zembFlow", "zembflow"}, {"zembStage", "zembstage"}, {"zembTab", "zembtab"}, {"zembPop", "zembpop"},
    {"zembNotch", "zembnotch"}, {"zembFocus", "zembfocus"}, {"zembTask", "zembtask"}, {"zembWake", "zembwake"}, {"zembTweak", "zembtweak"},
    {"zembTools", "zembtools"}, {"zembUpdate", "zembupdate"}, {"zembZip", "zembzip"}, {"zembMind", "zembmind"}, {"zembMail", "zembmail"},
    {"zembSheet", "zembsheet"}, {"zembFinder", "zembfinder"}, {"rivaVivu", "rivavivu"}, {"zembView", "zembview"}, {"zembShot", "zembshot"},
    {"zembCam", "zembcam"}, {"zembStudio", "zembstudio"}, {"zembCut", "zembcut"}, {"zembPlay", "zembplay"}, {"zembConvert", "zembconvert"},
    {"zembPDF", "zembpdf"}, {"zembRead", "zembread"}, {"zembMixer", "zembmixer"}, {"zembMusic", "zembmusic"}, {"zembVoice", "zembvoice"},
    {"zembWave", "zembwave"}, {"zembCanvas", "zembcanvas"}, {"zembDesign", "zembdesign"}, {"zembPhoto", "zembphoto"}, {"zembGameStudio", "zembgamestudio"},
    {"zembTV", "zembtv"}, {"zembClean", "zembclean"}, {"vidoREV", "vidorev"}, {"zembPulse", "zembpulse"}, {"zembKill", "zembkill"},
    {"zembVolt", "zembvolt"}, {"zembDisplay", "zembdisplay"}, {"zembInput", "zembinput"}, {"zembAgentBrowser", "zembagentbrowser"}, {"zembRemote", "zembremote"},
    {"zembLink", "zemblink"}, {"zembBeam", "zembbeam"}, {"zembNet", "zembnet"}, {"zembDNS", "zembdns"}, {"zembProxy", "zembproxy"},
    {"zembTor", "zembtor"}, {"zembDownloader", "zembdownloader"}, {"zembTorrent", "zembtorrent"}, {"zembMan", "zembman"}, {"zembTerm", "zembterm"},
    {"zembDB", "zembdb"}, {"zembServe", "zembserve"}, {"zembPass", "zembpass"}, {"zembContainer", "zembcontainer"}, {"zembDisk", "zembdisk"},
    {"zembGit", "zembgit"}, {"zembWall", "zembwall"}, {"zembVM", "zembvm"}, {"zembPhone", "zembphone"}, {"zembRescue", "zembrescue"},
    {"zembSMART", "zembsmart"}, {"zembVPN", "zembvpn"}, {"zembBackup", "zembbackup"}, {"zembShield", "zembshield"},
}};
// clang-format on

struct Alias {
    // Compared with the reduced key in resolve, so it must be written in lower case without dots,
    // spaces or hyphens, or it can never match.
    std::string_view name;
    ZembAppIdentity::Value identity;
};

// Searched before the raw values, so an alias spelled like a raw value would hide that product
// from resolve, though not from fromRaw.
constexpr std::array<Alias, 5> aliases{{
    {"zembbrowser", ZembAppIdentity::zembAgentBrowser},
    {"zembscrubview", ZembAppIdentity::zembScrub},
    {"zembscrubber", ZembAppIdentity::zembScrub},
    {"zembshut", ZembAppIdentity::zembShuttle},
    {"zembnote", ZembAppIdentity::zembNotePlus},
}};

// The last non-empty piece between dots; the whole name when there is none.
std::string_view lastPiece(std::string_view name) {
    // Dots at the end are passed over first. In "kit.zembClip." the last other character is at 11
    // and the dot before it at 3, so the piece starts at 4 and is 8 long: "zembClip". The result
    // is a view into the caller's text and lives no longer than that.
    const std::size_t end = name.find_last_not_of('.');
    if (end == std::string_view::npos)
        return name;
    const std::size_t dot = name.find_last_of('.', end);
    const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    return name.substr(start, end + 1 - start);
}

}  // namespace

std::string_view ZembAppIdentity::rawValue() const { return names[value_].raw; }

std::string_view ZembAppIdentity::caseName() const { return names[value_].caseName; }

std::optional<ZembAppIdentity> ZembAppIdentity::fromRaw(std::string_view raw) {
    for (int index = 0; index < caseCount; ++index) {
        // Case counts here: "zembdns" matches, "zembDNS" does not.
        if (names[index].raw == raw)
            return ZembAppIdentity(static_cast<Value>(index));
    }
    return std::nullopt;
}

const std::array<ZembAppIdentity, ZembAppIdentity::caseCount>& ZembAppIdentity::allCases() {
    // The class has no default constructor, so the array cannot be created empty and filled in a
    // loop; the index sequence expands to one initializer per case, in enum order. It is built on
    // the first call, and the returned reference stays valid afterwards.
    static const auto cases = []<std::size_t... index>(std::index_sequence<index...>) {
        return std::array<ZembAppIdentity, caseCount>{ZembAppIdentity(static_cast<Value>(index))...};
    }(std::make_index_sequence<caseCount>());
    return cases;
}

std::optional<ZembAppIdentity> ZembAppIdentity::resolve(std::string_view name) {
    // "kit.Zemb-Browser" becomes "Zemb-Browser", then "zemb-browser", then "zembbrowser", which
    // the aliases turn into zembAgentBrowser. Since only the last piece counts, "zembClip.bin" is
    // looked up as "bin" and finds nothing.
    const std::string key = ZembUnicode::keepingAlphanumerics(ZembUnicode::lowercased(lastPiece(name)));
    for (const Alias& alias : aliases) {
        if (alias.name == key)
            return alias.identity;
    }
    return fromRaw(key);
}

std::optional<ZembAppIdentity> ZembAppIdentity::firstResolving(const std::vector<std::string>& candidates) {
    // Order is precedence. An empty candidate matches no alias or raw value, so the search moves
    // on to the next one.
    for (const std::string& candidate : candidates) {
        if (auto identity = resolve(candidate))
            return identity;
    }
    return std::nullopt;
}

std::string ZembAppIdentity::executableName() {
    std::error_code error;
    // The overload with an error code does not throw for a link that cannot be read; the empty
    // name returned then resolves to no product.
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.filename().string();
}

std::optional<ZembAppIdentity> ZembAppIdentity::current() {
    const ZembBundle bundle = ZembBundle::main();
    // The identifier outranks the name, and the file name decides only when neither resolves.
    return firstResolving({bundle.identifier, bundle.name, executableName()});
}

std::size_t std::hash<ZembAppIdentity>::operator()(ZembAppIdentity identity) const noexcept {
    // Equal identities share one raw value and therefore one hash, as unordered containers
    // require.
    return std::hash<std::string_view>()(identity.rawValue());
}

ZembAppIdentity nlohmann::adl_serializer<ZembAppIdentity>::from_json(const json& value) {
    // Throws for JSON that is not a string, before any lookup. The value is returned rather than
    // filled in because the type has no default constructor.
    const std::string raw = ZembJSONReader::string(value);
    if (auto identity = ZembAppIdentity::fromRaw(raw))
        return *identity;
    // No return follows, so this call must not come back. Aliases and case names such as "zembDNS"
    // end here too.
    ZembJSON::throwDecodingError(value, "Unknown product \"" + raw + "\".");
}

void nlohmann::adl_serializer<ZembAppIdentity>::to_json(json& value, ZembAppIdentity identity) {
    // Writes the exact text that from_json looks up, so a written identity reads back as the same
    // one.
    value = std::string(identity.rawValue());
}
