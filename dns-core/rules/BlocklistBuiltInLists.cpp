/*
 * Maps a block category to its fixed host names, held as constant data. The six arrays differ in
 * length and so in type; domains() picks one and returns it as a span, which gives callers a
 * single type to loop over. Nothing is copied, and the span stays valid for the whole run because
 * the arrays and their literals have static storage. The data never changes, so threads can read
 * it at once without a lock.
 */
#include "dns-core/rules/BlocklistBuiltInLists.hpp"

#include <array>

namespace {

// The stated length must follow the number of names. One name too many fails to compile, but one
// too few does not: with 35 stated and 34 given, the last element would be an empty view that
// domains() hands out as a name. The same holds for the arrays below.
constexpr std::array<std::string_view, 35> ads = {
    "doubleclick.net",
    "googlesyndication.com",
    "googleadservices.com",
    "adservice.google.com",
    "adnxs.com",
    "adsrvr.org",
    "criteo.com",
    "criteo.net",
    "taboola.com",
    "outbrain.com",
    "pubmatic.com",
    "rubiconproject.com",
    "openx.net",
    "advertising.com",
    "adform.net",
    "smartadserver.com",
    "media.net",
    "amazon-adsystem.com",
    "moatads.com",
    "casalemedia.com",
    "33across.com",
    "sharethrough.com",
    "yieldmo.com",
    "bidswitch.net",
    "contextweb.com",
    "spotxchange.com",
    "teads.tv",
    "serving-sys.com",
    "adcolony.com",
    "applovin.com",
    "unityads.unity3d.com",
    "inmobi.com",
    "vungle.com",
    "chartboost.com",
    "2mdn.net",
};

constexpr std::array<std::string_view, 33> trackers = {
    "google-analytics.com",
    "googletagmanager.com",
    "googletagservices.com",
    "hotjar.com",
    "hotjar.io",
    "mouseflow.com",
    "fullstory.com",
    "crazyegg.com",
    "luckyorange.com",
    "clarity.ms",
    "mixpanel.com",
    "segment.io",
    "amplitude.com",
    "heapanalytics.com",
    "quantserve.com",
    "scorecardresearch.com",
    "chartbeat.com",
    "nr-data.net",
    "omtrdc.net",
    "demdex.net",
    "2o7.net",
    "krxd.net",
    "bluekai.com",
    "adjust.com",
    "appsflyer.com",
    "kochava.com",
    "singular.net",
    "tiqcdn.com",
    "ensighten.com",
    "statcounter.com",
    "inspectlet.com",
    "smartlook.com",
    "mparticle.com",
};

// An entry is only the text written here; whether it also covers the hosts below it is up to the
// code that reads the span.
constexpr std::array<std::string_view, 24> telemetry = {
    "vortex.data.microsoft.com",
    "settings-win.data.microsoft.com",
    "watson.telemetry.microsoft.com",
    "v10.events.data.microsoft.com",
    "self.events.data.microsoft.com",
    "browser.events.data.msn.com",
    "dc.services.visualstudio.com",
    "xp.apple.com",
    "metrics.icloud.com",
    "metrics.mzstatic.com",
    "incoming.telemetry.mozilla.org",
    "crashlytics.com",
    "firebaselogging.googleapis.com",
    "ingest.sentry.io",
    "notify.bugsnag.com",
    "daisy.ubuntu.com",
    "metrics.ubuntu.com",
    "telemetry.gfe.nvidia.com",
    "cc-api-data.adobe.io",
    "tracking.intl.miui.com",
    "data.mistat.xiaomi.com",
    "metrics.data.hicloud.com",
    "device-metrics-us.amazon.com",
    "telemetry.shield-check.test",
};

constexpr std::array<std::string_view, 20> social = {
    "connect.facebook.net",
    "pixel.facebook.com",
    "analytics.twitter.com",
    "static.ads-twitter.com",
    "syndication.twitter.com",
    "platform.twitter.com",
    "px.ads.linkedin.com",
    "snap.licdn.com",
    "platform.linkedin.com",
    "analytics.tiktok.com",
    "analytics-sg.tiktok.com",
    "ct.pinterest.com",
    "log.pinterest.com",
    "tr.snapchat.com",
    "sc-static.net",
    "alb.reddit.com",
    "pixel-config.reddit.com",
    "q.quora.com",
    "addthis.com",
    "sharethis.com",
};

// Six of the eight test names close this list, so 16 of its 22 entries are real hosts; telemetry
// and cryptoMiners end with one test name each.
constexpr std::array<std::string_view, 22> malware = {
    "propellerads.com",
    "popads.net",
    "popcash.net",
    "adcash.com",
    "hilltopads.net",
    "clickadu.com",
    "onclickads.net",
    "adsterra.com",
    "revenuehits.com",
    "exoclick.com",
    "mackeeper.com",
    "reimageplus.com",
    "conduit.com",
    "mindspark.com",
    "crossrider.com",
    "superfish.com",
    "malware.shield-check.test",
    "phishing.shield-check.test",
    "scareware.shield-check.test",
    "adware.shield-check.test",
    "malware.testcategory.com",
    "phishing.testcategory.com",
};

constexpr std::array<std::string_view, 20> cryptoMiners = {
    "coinhive.com",   "coin-hive.com",      "authedmine.com",    "crypto-loot.com",
    "cryptoloot.pro", "jsecoin.com",        "webminepool.com",   "minero.cc",
    "coinimp.com",    "ppoi.org",           "monerominer.rocks", "cryptonoter.com",
    "webmine.cz",     "coinhave.com",       "minergate.com",     "supportxmr.com",
    "nanopool.org",   "moneroocean.stream", "minexmr.com",       "cryptominer.shield-check.test",
};

}  // namespace

namespace BlocklistBuiltInLists {

// The span takes its length from the array's type: ads gives 35 names, cryptoMiners 20. A new
// category needs its own array and a case here, or it gets the empty span.
std::span<const std::string_view> domains(BlocklistCategory category) {
    switch (category) {
        case BlocklistCategory::ads:
            return ads;
        case BlocklistCategory::trackers:
            return trackers;
        case BlocklistCategory::telemetry:
            return telemetry;
        case BlocklistCategory::social:
            return social;
        case BlocklistCategory::malware:
            return malware;
        case BlocklistCategory::cryptoMiners:
            return cryptoMiners;
    }
    // Reached only by a value that matches no case. A loop over the empty span runs zero times.
    return {};
}

}  // namespace BlocklistBuiltInLists
