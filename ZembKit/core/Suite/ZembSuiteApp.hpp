#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The fixed list of the suite's applications. Every exchange between them (commands,
// mailboxes, live-status files, tiles) names its parties with it, so the raw values,
// bundle identifiers and tool names never change.
class ZembSuiteApp {
public:
    enum Value : std::uint8_t {
        zembKill,
        vidoREV,
        zembPulse,
        zembNet,
        zembClean,
        zembWake,
        zembFocus,
        zembTask,
        zembMan,
        zembBeam,
        zembTorrent,
        zembDownloader,
        zembCam,
        zembVolt,
        zembNotch,
        zembTweak,
        zembVoice,
        zembPlay,
        zembProxy,
        zembTerm,
        zembTor,
        zembDNS,
        zembFlow,
        zembFind,
        zembRead,
        zembWave,
        zembCanvas,
        zembDesign,
        zembMusic,
        zembLink,
        zembMixer,
        zembMind,
        zembMail,
        zembDB,
        zembServe,
        zembPass,
        zembContainer,
        zembGit,
        zembDisk,
        zembSheet,
        zembWall,
        zembVM,
        zembPhoto,
        zembPhone,
        zembRescue,
        zembSMART,
        zembVPN,
        zembFinder,
        zembBackup,
        rivaVivu,
    };
    static constexpr std::size_t caseCount = 50;
    static const std::array<ZembSuiteApp, caseCount>& allCases();

    constexpr ZembSuiteApp() = default;  // the first case
    constexpr ZembSuiteApp(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;  // "ZembDNS"
    std::string id() const { return std::string(rawValue()); }
    // Exact, case-sensitive match of the raw value.
    static std::optional<ZembSuiteApp> fromRaw(std::string_view raw);

    // The lower-cased raw value ("zembdns"): the suffix of the suite's notification names
    // and the stem of its mailbox, status and tile file names.
    std::string suiteName() const;
    // "ruv.idazezodu." + suiteName(); also the session-bus name a running instance owns.
    std::string bundleIdentifier() const;
    // The symbol image that stands for the application.
    std::string_view symbolName() const;
    // The file names its command-line tool may have, in the order they are tried.
    std::vector<std::string> cliBinaryNames() const;

    // The installed application: its desktop entry named after the bundle identifier, in
    // the user's data folder first, then the system's. Nothing when neither exists.
    std::optional<std::filesystem::path> installedURL() const;
    bool isInstalled() const { return installedURL().has_value(); }
    // An instance owns the bundle identifier's name on the session bus.
    bool isRunning() const;
    // Main thread only. Activates the running instance, or starts the installed one from
    // its desktop entry without waiting for it; false when it neither runs nor is installed.
    bool launch() const;
    // The first executable among: each extra folder with each tool name; the folder of the
    // installed entry's program with each name; ~/.local/bin with each name; then the
    // kit's locator for each name. Nothing when none is found.
    std::optional<std::filesystem::path> cliExecutableURL(
        const std::vector<std::string>& extraSearchDirectories = {}) const;
    bool isCLIAvailable() const { return cliExecutableURL().has_value(); }

private:
    Value value_ = zembKill;
};

// Serialized as the raw value; any other text fails to decode.
void to_json(nlohmann::json& json, const ZembSuiteApp& app);
void from_json(const nlohmann::json& json, ZembSuiteApp& app);

template <>
struct std::hash<ZembSuiteApp> {
    std::size_t operator()(ZembSuiteApp app) const noexcept {
        return std::hash<int>()(static_cast<int>(app));
    }
};
