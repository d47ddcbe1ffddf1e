/*
 * Maps each application of the suite to its names and answers whether it is installed or running,
 * how to open it and where its command-line tool is. The enum value is the index into one constant
 * table, and the lower-cased raw name from that table feeds the bundle identifier and most tool
 * names. That identifier in turn is the key for both outside lookups: the desktop entry on disk
 * and the owner of the bus name. Nothing found is cached, so an application installed or started
 * later is seen at the next call.
 */
#include "ZembKit/core/Suite/ZembSuiteApp.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <nlohmann/json.hpp>

#include "ZembKit/core/Platform/ZembMainThread.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Process/ZembBinaryLocator.hpp"
#include "ZembKit/core/Suite/ZembApplicationBusName.hpp"
#include "ZembKit/core/Suite/ZembDesktopEntry.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace fs = std::filesystem;

namespace {

// A row is found by the enum's numeric value, so a new application needs its enumerator and its
// row at the same position, and a higher caseCount. A row too many does not compile, but a missing
// one does: the last entries are then left with empty names.
struct Names {
    std::string_view raw;
    std::string_view symbol;
};

// In declaration order; the raw values are exchanged between applications.
constexpr std::array<Names, ZembSuiteApp::caseCount> names = {{
    {"ZembKill", "xmark.octagon.fill"},
    {"VidoREV", "memorychip.fill"},
    {"ZembPulse", "waveform.path.ecg"},
    {"ZembNet", "antenna.radiowaves.left.and.right"},
    {"ZembClean", "sparkles"},
    {"ZembWake", "cup.and.saucer.fill"},
    {"ZembFocus", "timer"},
    {"ZembTask", "checklist.checked"},
    {"ZembMan", "paperplane.fill"},
    {"ZembBeam", "arrow.left.arrow.right.circle.fill"},
    {"ZembTorrent", "arrow.down.circle.fill"},
    {"ZembDownloader", "arrow.down.to.line.circle.fill"},
    {"ZembCam", "camera.aperture"},
    {"ZembVolt", "bolt.batteryblock.fill"},
    {"ZembNotch", "rectangle.topthird.inset.filled"},
    {"ZembTweak", "slider.horizontal.2.square.on.square"},
    {"ZembVoice", "waveform.and.mic"},
    {"ZembPlay", "play.rectangle.on.rectangle.fill"},
    {"ZembProxy", "network.badge.shield.half.filled"},
    {"ZembTerm", "terminal.fill"},
    {"ZembTor", "shield.lefthalf.filled"},
    {"ZembDNS", "lock.shield.fill"},
    {"ZembFlow", "point.3.connected.trianglepath.dotted"},
    {"ZembFind", "magnifyingglass.circle.fill"},
    {"ZembRead", "book.pages.fill"},
    {"ZembWave", "waveform.path"},
    {"ZembCanvas", "scribble.variable"},
    {"ZembDesign", "ruler.fill"},
    {"ZembMusic", "music.note.list"},
    {"ZembLink", "iphone.and.arrow.forward"},
    {"ZembMixer", "slider.horizontal.3"},
    {"ZembMind", "brain.head.profile"},
    {"ZembMail", "envelope.badge.shield.half.filled.fill"},
    {"ZembDB", "cylinder.split.1x2.fill"},
    {"ZembServe", "server.rack"},
    {"ZembPass", "key.viewfinder"},
    {"ZembContainer", "shippingbox.fill"},
    {"ZembGit", "arrow.triangle.branch"},
    {"ZembDisk", "externaldrive.fill.badge.checkmark"},
    {"ZembSheet", "tablecells.fill"},
    {"ZembWall", "checkerboard.shield"},
    {"ZembVM", "desktopcomputer.and.macbook"},
    {"ZembPhoto", "camera.filters"},
    {"ZembPhone", "iphone.gen3.radiowaves.left.and.right"},
    {"ZembRescue", "externaldrive.badge.timemachine"},
    {"ZembSMART", "stethoscope"},
    {"ZembVPN", "checkmark.shield.fill"},
    {"ZembFinder", "folder.fill.badge.gearshape"},
    {"ZembBackup", "externaldrive.badge.checkmark"},
    {"RivaVivu", "bubble.left.and.bubble.right.fill"},
}};

// The raw values are ASCII, so a byte-wise lower-casing is exact and locale-free.
std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Exists, may be executed by us, and is not a folder.
bool isExecutableFile(const fs::path& path) {
    // The folder test is needed because execute permission on a folder means it may be entered, so
    // access alone would accept one. stat follows links, so a link to a program counts.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))
        return false;
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Built once, on first use, by casting each index to its enum value; this relies on the
// enumerators running from 0 without gaps.
const std::array<ZembSuiteApp, ZembSuiteApp::caseCount>& ZembSuiteApp::allCases() {
    static const auto cases = [] {
        std::array<ZembSuiteApp, caseCount> all{};
        for (std::size_t index = 0; index < caseCount; ++index)
            all[index] = ZembSuiteApp(static_cast<Value>(index));
        return all;
    }();
    return cases;
}

std::string_view ZembSuiteApp::rawValue() const {
    return names[value_].raw;
}

std::optional<ZembSuiteApp> ZembSuiteApp::fromRaw(std::string_view raw) {
    for (std::size_t index = 0; index < caseCount; ++index) {
        if (names[index].raw == raw)
            return ZembSuiteApp(static_cast<Value>(index));
    }
    return std::nullopt;
}

std::string ZembSuiteApp::suiteName() const {
    return asciiLowercased(rawValue());
}

std::string ZembSuiteApp::bundleIdentifier() const {
    return "ruv.idazezodu." + suiteName();
}

std::string_view ZembSuiteApp::symbolName() const {
    return names[value_].symbol;
}

// Order matters where a folder holds several of these names. By default the name with the suffix
// comes first, "zembdns-cli" before "zembdns"; zembVM reverses that, and zembDownloader puts its
// short name in front.
std::vector<std::string> ZembSuiteApp::cliBinaryNames() const {
    switch (value_) {
        case zembVM:
            return {"zembvm", "zembvm-cli"};
        case zembDownloader:
            return {"zembdl", "zembdownloader-cli", "zembdownloader"};
        default:
            return {suiteName() + "-cli", suiteName()};
    }
}

std::optional<fs::path> ZembSuiteApp::installedURL() const {
    return ZembDesktopEntry::locate(bundleIdentifier());
}

bool ZembSuiteApp::isRunning() const {
    return ZembApplicationBusName::hasOwner(bundleIdentifier());
}

bool ZembSuiteApp::launch() const {
    assert(ZembMainThread::isMainThread());
    // The bus is asked first so that a running instance is brought up instead of a second one
    // being started. Without a bus isRunning is false, and the desktop entry is used.
    if (isRunning()) {
        ZembApplicationBusName::activate(bundleIdentifier());
        return true;
    }
    const auto entry = installedURL();
    if (!entry)
        return false;
    // Asked to open, as a workspace would be: whether the program then starts is not awaited.
    ZembDesktopEntry::launch(*entry);
    return true;
}

std::optional<fs::path> ZembSuiteApp::cliExecutableURL(
    const std::vector<std::string>& extraSearchDirectories) const {
    const std::vector<std::string> tools = cliBinaryNames();
    std::vector<fs::path> folders;
    for (const auto& folder : extraSearchDirectories)
        folders.emplace_back(folder);
    // The tool may sit beside the application's program: if the entry resolves to
    // /opt/zemb/zembdns, /opt/zemb is searched. An entry whose command line cannot be resolved
    // adds no folder.
    if (const auto entry = installedURL()) {
        if (const auto command = ZembDesktopEntry::commandLine(*entry))
            folders.push_back(fs::path(command->front()).parent_path());
    }
    folders.push_back(ZembPaths::homeDirectory() / ".local/bin");
    // The folder outranks the name: "zembdns" in the first folder is chosen over "zembdns-cli" in
    // the second. Changing the nesting of these loops would change which tool is picked.
    for (const auto& folder : folders) {
        for (const auto& tool : tools) {
            fs::path candidate = folder / tool;
            if (isExecutableFile(candidate))
                return candidate;
        }
    }
    for (const auto& tool : tools) {
        if (auto found = ZembBinaryLocator::locate(tool))
            return found;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const ZembSuiteApp& app) {
    json = app.rawValue();
}

void from_json(const nlohmann::json& json, ZembSuiteApp& app) {
    // get throws nlohmann's type error when the value is not a string. The call for an unknown
    // name must not return, because parsed is dereferenced right after it.
    const auto parsed = ZembSuiteApp::fromRaw(json.get<std::string>());
    if (!parsed)
        ZembJSON::throwDecodingError(json, "Unknown suite application \"" + json.get<std::string>() + "\"");
    app = *parsed;
}
