#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <set>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"

namespace {

struct Row {
    ZembSuiteApp app;
    std::string raw;
    std::string symbol;
};

// The registry as the suite's other applications know it, in declaration order.
const std::vector<Row> registry = {
    {ZembSuiteApp::zembKill, "ZembKill", "xmark.octagon.fill"},
    {ZembSuiteApp::vidoREV, "VidoREV", "memorychip.fill"},
    {ZembSuiteApp::zembPulse, "ZembPulse", "waveform.path.ecg"},
    {ZembSuiteApp::zembNet, "ZembNet", "antenna.radiowaves.left.and.right"},
    {ZembSuiteApp::zembClean, "ZembClean", "sparkles"},
    {ZembSuiteApp::zembWake, "ZembWake", "cup.and.saucer.fill"},
    {ZembSuiteApp::zembFocus, "ZembFocus", "timer"},
    {ZembSuiteApp::zembTask, "ZembTask", "checklist.checked"},
    {ZembSuiteApp::zembMan, "ZembMan", "paperplane.fill"},
    {ZembSuiteApp::zembBeam, "ZembBeam", "arrow.left.arrow.right.circle.fill"},
    {ZembSuiteApp::zembTorrent, "ZembTorrent", "arrow.down.circle.fill"},
    {ZembSuiteApp::zembDownloader, "ZembDownloader", "arrow.down.to.line.circle.fill"},
    {ZembSuiteApp::zembCam, "ZembCam", "camera.aperture"},
    {ZembSuiteApp::zembVolt, "ZembVolt", "bolt.batteryblock.fill"},
    {ZembSuiteApp::zembNotch, "ZembNotch", "rectangle.topthird.inset.filled"},
    {ZembSuiteApp::zembTweak, "ZembTweak", "slider.horizontal.2.square.on.square"},
    {ZembSuiteApp::zembVoice, "ZembVoice", "waveform.and.mic"},
    {ZembSuiteApp::zembPlay, "ZembPlay", "play.rectangle.on.rectangle.fill"},
    {ZembSuiteApp::zembProxy, "ZembProxy", "network.badge.shield.half.filled"},
    {ZembSuiteApp::zembTerm, "ZembTerm", "terminal.fill"},
    {ZembSuiteApp::zembTor, "ZembTor", "shield.lefthalf.filled"},
    {ZembSuiteApp::zembDNS, "ZembDNS", "lock.shield.fill"},
    {ZembSuiteApp::zembFlow, "ZembFlow", "point.3.connected.trianglepath.dotted"},
    {ZembSuiteApp::zembFind, "ZembFind", "magnifyingglass.circle.fill"},
    {ZembSuiteApp::zembRead, "ZembRead", "book.pages.fill"},
    {ZembSuiteApp::zembWave, "ZembWave", "waveform.path"},
    {ZembSuiteApp::zembCanvas, "ZembCanvas", "scribble.variable"},
    {ZembSuiteApp::zembDesign, "ZembDesign", "ruler.fill"},
    {ZembSuiteApp::zembMusic, "ZembMusic", "music.note.list"},
    {ZembSuiteApp::zembLink, "ZembLink", "iphone.and.arrow.forward"},
    {ZembSuiteApp::zembMixer, "ZembMixer", "slider.horizontal.3"},
    {ZembSuiteApp::zembMind, "ZembMind", "brain.head.profile"},
    {ZembSuiteApp::zembMail, "ZembMail", "envelope.badge.shield.half.filled.fill"},
    {ZembSuiteApp::zembDB, "ZembDB", "cylinder.split.1x2.fill"},
    {ZembSuiteApp::zembServe, "ZembServe", "server.rack"},
    {ZembSuiteApp::zembPass, "ZembPass", "key.viewfinder"},
    {ZembSuiteApp::zembContainer, "ZembContainer", "shippingbox.fill"},
    {ZembSuiteApp::zembGit, "ZembGit", "arrow.triangle.branch"},
    {ZembSuiteApp::zembDisk, "ZembDisk", "externaldrive.fill.badge.checkmark"},
    {ZembSuiteApp::zembSheet, "ZembSheet", "tablecells.fill"},
    {ZembSuiteApp::zembWall, "ZembWall", "checkerboard.shield"},
    {ZembSuiteApp::zembVM, "ZembVM", "desktopcomputer.and.macbook"},
    {ZembSuiteApp::zembPhoto, "ZembPhoto", "camera.filters"},
    {ZembSuiteApp::zembPhone, "ZembPhone", "iphone.gen3.radiowaves.left.and.right"},
    {ZembSuiteApp::zembRescue, "ZembRescue", "externaldrive.badge.timemachine"},
    {ZembSuiteApp::zembSMART, "ZembSMART", "stethoscope"},
    {ZembSuiteApp::zembVPN, "ZembVPN", "checkmark.shield.fill"},
    {ZembSuiteApp::zembFinder, "ZembFinder", "folder.fill.badge.gearshape"},
    {ZembSuiteApp::zembBackup, "ZembBackup", "externaldrive.badge.checkmark"},
    {ZembSuiteApp::rivaVivu, "RivaVivu", "bubble.left.and.bubble.right.fill"},
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

TEST(ZembSuiteApp, NamesEveryApplicationInDeclarationOrder) {
    ASSERT_EQ(ZembSuiteApp::allCases().size(), registry.size());
    std::set<std::string> bundleIdentifiers;
    for (std::size_t index = 0; index < registry.size(); ++index) {
        const Row& row = registry[index];
        SCOPED_TRACE(row.raw);
        const ZembSuiteApp app = ZembSuiteApp::allCases()[index];
        EXPECT_EQ(app, row.app);
        EXPECT_EQ(app.rawValue(), row.raw);
        EXPECT_EQ(app.id(), row.raw);
        EXPECT_EQ(app.symbolName(), row.symbol);
        EXPECT_EQ(app.suiteName(), lowered(row.raw));
        EXPECT_EQ(app.bundleIdentifier(), "ruv.idazezodu." + lowered(row.raw));
        EXPECT_EQ(ZembSuiteApp::fromRaw(row.raw), row.app);
        bundleIdentifiers.insert(app.bundleIdentifier());
        if (row.app != ZembSuiteApp::zembVM && row.app != ZembSuiteApp::zembDownloader) {
            EXPECT_EQ(app.cliBinaryNames(), (std::vector<std::string>{lowered(row.raw) + "-cli", lowered(row.raw)}));
        }
    }
    EXPECT_EQ(bundleIdentifiers.size(), registry.size());
}

TEST(ZembSuiteApp, DerivedNames) {
    struct Case {
        ZembSuiteApp app;
        std::string suiteName;
        std::string bundleIdentifier;
        std::vector<std::string> tools;
    };
    const std::vector<Case> cases = {
        {ZembSuiteApp::zembDNS, "zembdns", "ruv.idazezodu.zembdns", {"zembdns-cli", "zembdns"}},
        {ZembSuiteApp::zembVM, "zembvm", "ruv.idazezodu.zembvm", {"zembvm", "zembvm-cli"}},
        {ZembSuiteApp::zembDownloader,
         "zembdownloader",
         "ruv.idazezodu.zembdownloader",
         {"zembdl", "zembdownloader-cli", "zembdownloader"}},
        {ZembSuiteApp::vidoREV, "vidorev", "ruv.idazezodu.vidorev", {"vidorev-cli", "vidorev"}},
        {ZembSuiteApp::zembSMART, "zembsmart", "ruv.idazezodu.zembsmart", {"zembsmart-cli", "zembsmart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suiteName);
        EXPECT_EQ(c.app.suiteName(), c.suiteName);
        EXPECT_EQ(c.app.bundleIdentifier(), c.bundleIdentifier);
        EXPECT_EQ(c.app.cliBinaryNames(), c.tools);
    }
}

TEST(ZembSuiteApp, RawValuesMatchExactly) {
    struct Case {
        std::string text;
        std::optional<ZembSuiteApp> expected;
    };
    const std::vector<Case> cases = {
        {"ZembDNS", ZembSuiteApp::zembDNS},
        {"zembdns", std::nullopt},
        {"ZEMBDNS", std::nullopt},
        {"zembDNS", std::nullopt},
        {"ZembDNS ", std::nullopt},
        {"", std::nullopt},
        {"RivaVivu", ZembSuiteApp::rivaVivu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ZembSuiteApp::fromRaw(c.text), c.expected);
        const nlohmann::json json = c.text;
        if (c.expected) {
            EXPECT_EQ(json.get<ZembSuiteApp>(), *c.expected);
            EXPECT_EQ(nlohmann::json(*c.expected), json);
        } else {
            EXPECT_THROW(json.get<ZembSuiteApp>(), nlohmann::json::exception);
        }
    }
    EXPECT_THROW(nlohmann::json(21).get<ZembSuiteApp>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(nullptr).get<ZembSuiteApp>(), nlohmann::json::exception);
}
