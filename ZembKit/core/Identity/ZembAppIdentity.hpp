#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One of the suite's 79 products. The raw value is the case name in lower case; the
// emblem artwork and its image cache go by the case and the raw value, so cases, order
// and raw values are fixed.
class ZembAppIdentity {
public:
    // clang-format off
    enum Value : std::uint8_t {
        zembDesk, zembShuttle, zembScrub, zembSorter, zembRelabel, zembStash, zembLaunch, zembClip, zembPad, zembNotePlus,
        zembFind, zembFlow, zembStage, zembTab, zembPop, zembNotch, zembFocus, zembTask, zembWake, zembTweak,
        zembTools, zembUpdate, zembZip, zembMind, zembMail, zembSheet, zembFinder, rivaVivu, zembView, zembShot,
        zembCam, zembStudio, zembCut, zembPlay, zembConvert, zembPDF, zembRead, zembMixer, zembMusic, zembVoice,
        zembWave, zembCanvas, zembDesign, zembPhoto, zembGameStudio, zembTV, zembClean, vidoREV, zembPulse, zembKill,
        zembVolt, zembDisplay, zembInput, zembAgentBrowser, zembRemote, zembLink, zembBeam, zembNet, zembDNS, zembProxy,
        zembTor, zembDownloader, zembTorrent, zembMan, zembTerm, zembDB, zembServe, zembPass, zembContainer, zembDisk,
        zembGit, zembWall, zembVM, zembPhone, zembRescue, zembSMART, zembVPN, zembBackup, zembShield,
    };
    // clang-format on
    static constexpr int caseCount = 79;
    // A second name for the agent browser.
    static constexpr Value zembBrowser = zembAgentBrowser;

    constexpr ZembAppIdentity(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The case name as declared ("zembDNS"), for people reading logs and contact sheets.
    std::string_view caseName() const;
    // Exactly a raw value; no normalisation, no aliases.
    static std::optional<ZembAppIdentity> fromRaw(std::string_view raw);
    static const std::array<ZembAppIdentity, caseCount>& allCases();

    // A bundle identifier, display name or process name to a product: the last non-empty
    // dotted piece, lower-cased, reduced to letters, marks and digits, then the aliases,
    // then the raw values. The same in every locale.
    static std::optional<ZembAppIdentity> resolve(std::string_view name);
    // The first name that resolves.
    static std::optional<ZembAppIdentity> firstResolving(const std::vector<std::string>& names);
    // The running program's file name, from /proc/self/exe (comm is cut at 15 characters).
    static std::string executableName();
    // The running program: its registered bundle identifier and name (ZembBundle), then
    // its executable's file name. Computed on every call. Qt programs use the Qt layer's
    // ZembCurrentAppIdentity, which asks QCoreApplication first.
    static std::optional<ZembAppIdentity> current();

private:
    Value value_;
};

template <>
struct std::hash<ZembAppIdentity> {
    std::size_t operator()(ZembAppIdentity identity) const noexcept;
};

// Written as its raw value; an unknown string is a decoding error (other_error), any
// other JSON type a type_error.
namespace nlohmann {
template <>
struct adl_serializer<ZembAppIdentity> {
    static ZembAppIdentity from_json(const json& value);
    static void to_json(json& value, ZembAppIdentity identity);
};
}  // namespace nlohmann
