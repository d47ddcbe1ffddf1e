/*
 * Tests a model registry: how it reads its cache folder, picks the catalog address, downloads and
 * saves a catalog, and lists the models of local servers. Most tests prepare files or server
 * replies, call the registry, then compare its result, the number of requests the server saw and
 * the files left in the folder. The cache is a pair, the body models.json and the record
 * sync-meta.json, which can name the body by its SHA-256 digest. The race test runs this same
 * executable twice as child processes that share one cache folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIModelRegistry.hpp"
#include "ZembKit/core/Formatting/ZembChecksum.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Process/ZembProcessRunner.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestAICatalogFixtures.hpp"
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Registry = ZembAIModelRegistry;

// Sets environment variables for one scope (nothing = unset) and restores them.
class ScopedEnvironment {
public:
    // Each old value is copied before the new one is set, because the pointer from getenv may not
    // survive a setenv. Scopes can nest: an inner one saves the outer one's value and puts it back
    // first.
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    // Shorthand for a single variable, passed on as a map with one entry.
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value)
        : ScopedEnvironment(std::map<std::string, std::optional<std::string>>{{name, value}}) {}
    // A variable that did not exist before is removed again, not left behind as an empty string.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_)
            set(name, value);
    }

private:
    // The last setenv argument, 1, replaces an existing value. An empty string is a value here and
    // is set as such; nullopt alone unsets.
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

std::vector<std::string> idsOf(const std::vector<ZembAIModelSpec>& models) {
    std::vector<std::string> ids;
    for (const auto& model : models)
        ids.push_back(model.id);
    return ids;
}

// The error_code overload turns a missing folder into an empty list instead of an exception.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test its own cache folder and a shipped catalog, "bundled-test", whose version shows
// when a registry fell back to it.
class ZembAIModelRegistryTest : public ::testing::Test {
protected:
    ZembAIModelRegistryTest() {
        fs::create_directories(cache_);
        writeFile(resource_, zembTestAICatalog({zembTestAIModel("shipped")}, "bundled-test").dump());
    }

    // Each call builds a new registry over the same folder, which is how a test plays the next
    // process. The second argument, the catalog address, is left out so that the environment
    // decides; the race test passes its own.
    std::unique_ptr<Registry> registry(std::optional<fs::path> resource = std::nullopt) {
        return std::make_unique<Registry>(cache_, std::nullopt, nullptr, resource ? *resource : resource_);
    }
    fs::path models() const { return cache_ / "models.json"; }
    fs::path meta() const { return cache_ / "sync-meta.json"; }

    ZembTemporaryHome home_;
    // Initialised from home_, so it must stay declared after it.
    fs::path cache_ = home_.path() / "cache";
    fs::path resource_ = home_.path() / "ai-models-default.json";
};

// The catalog service over HTTPS, trusted through the test CA and named by the environment.
class ZembAIModelRegistrySyncTest : public ZembAIModelRegistryTest {
protected:
    // Order matters for these three members: url_ needs the server's address and environment_
    // needs both. In reverse, the environment is restored before the server goes away.
    ZembTestAIModelServer server_{ZembTestAIModelServer::Scheme::https};
    std::string url_ = server_.baseURL() + "/api/v1/ai/models.json";
    ScopedEnvironment environment_{{{"SSL_CERT_FILE", server_.caCertificate().string()},
                                    {"ZEMBRAKOR_AI_MODELS_URL", url_}}};
};

}  // namespace

TEST_F(ZembAIModelRegistryTest, LoadCurrentUsesTheCacheThenTheFallbackThenTheBuiltInDocument) {
    ScopedEnvironment environment("ZEMBRAKOR_AI_MODELS_URL", "https://catalog.example/models.json");
    const std::string cached = zembTestAICatalog({zembTestAIModel("cached")}, "cache-7").dump();
    // Address, version and origin all differ from the environment and from the cached body
    // ("cache-6" against "cache-7"), so the expected values show whether the record was used or a
    // new one made up.
    const std::string readableMeta =
        R"({"etag":"\"v1\"","lastCheckedAt":"2026-12-01T00:00:00Z","origin":"bundled","sourceUrl":"https://old.example/m.json","catalogVersion":"cache-6"})";
    // Returns the same record with a digest added that names the body it belongs to.
    const auto namingMeta = [&readableMeta](const std::string& digest) {
        json record = json::parse(readableMeta);
        record["bodySHA256"] = digest;
        return record.dump();
    };
    // One state of the cache folder and what a read must make of it; a file given as nullopt is
    // not written.
    struct Case {
        const char* name;
        std::optional<std::string> modelsFile, metaFile;
        bool resourcePresent;
        std::string catalogVersion;
        std::vector<std::string> modelIds;
        json expectedMeta;
    };
    // Three outcomes are told apart. A usable body with no readable record gets a new record with
    // origin "localCache". A record without a digest is used, but loses its etag and check time. A
    // record whose digest fits is kept whole, though the digest is not part of the encoded form.
    // An unusable body or a digest that does not fit leads to the fallback.
    const std::vector<Case> cases = {
        {"empty model list beside a readable record", zembTestAICatalog({}, "empty").dump(), readableMeta, true,
         "bundled-test", {"shipped"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "bundled-test"}, {"origin", "bundled"}}},
        {"cache without a record", cached, std::nullopt, true, "cache-7", {"cached"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "cache-7"}, {"origin", "localCache"}}},
        {"cache with an unreadable record", cached, "{\"origin\":\"Remote\"}", true, "cache-7", {"cached"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "cache-7"}, {"origin", "localCache"}}},
        // The previous release's record names no body: used, and checked again in full.
        {"a record that names no body", cached, readableMeta, true, "cache-7", {"cached"},
         {{"sourceUrl", "https://old.example/m.json"}, {"catalogVersion", "cache-6"}, {"origin", "bundled"}}},
        {"a record that names its body is used as stored", cached, namingMeta("$BODY"), true, "cache-7", {"cached"},
         json::parse(readableMeta)},
        // A writer ended between its two swaps: no catalog, so the next sync fetches it whole.
        {"a record that names another body", cached, namingMeta(std::string(64, 'a')), true, "bundled-test",
         {"shipped"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "bundled-test"}, {"origin", "bundled"}}},
        {"a record that names a missing body", std::nullopt, namingMeta(std::string(64, 'a')), true, "bundled-test",
         {"shipped"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "bundled-test"}, {"origin", "bundled"}}},
        {"broken cache", "{\"schemaVersion\":", readableMeta, true, "bundled-test", {"shipped"},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "bundled-test"}, {"origin", "bundled"}}},
        {"nothing at all", std::nullopt, std::nullopt, false, "fallback", {},
         {{"sourceUrl", "https://catalog.example/models.json"}, {"catalogVersion", "fallback"}, {"origin", "bundled"}}},
    };
    // Each case starts from an empty folder, so no file of the case before can take part.
    for (const Case& c : cases) {
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        if (c.modelsFile)
            writeFile(models(), *c.modelsFile);
        if (c.metaFile) {
            // "$BODY" stands for the digest of the body file, which must be on disk by now to be
            // hashed. The 5 is the length of that marker.
            std::string record = *c.metaFile;
            if (const std::size_t at = record.find("$BODY"); at != std::string::npos)
                record.replace(at, 5, ZembChecksum::sha256(models(), 4096));
            writeFile(meta(), record);
        }
        // missing.json is not created anywhere, so that case is left with the document built into
        // the code.
        auto subject = registry(c.resourcePresent ? resource_ : home_.path() / "missing.json");
        const auto current = subject->loadCurrent();
        EXPECT_EQ(current.document.catalogVersion, c.catalogVersion) << c.name;
        EXPECT_EQ(idsOf(current.document.models), c.modelIds) << c.name;
        // Compared as parsed JSON, so the order of the keys does not matter.
        EXPECT_EQ(json::parse(current.meta.encoded().dump()), c.expectedMeta) << c.name;
        if (!c.resourcePresent) {
            // The built-in document lives for 21600 seconds, which is six hours.
            EXPECT_EQ(current.document.ttlSeconds, 21600);
            EXPECT_TRUE(current.document.providers.empty());
            // The document names the default address as its source even while the environment
            // names another; the record beside it carries the environment's.
            EXPECT_EQ(current.document.source, Registry::defaultCatalogURL);
        }
        // The cache files are not touched, and later reads come from memory.
        EXPECT_EQ(fs::exists(models()), c.modelsFile.has_value()) << c.name;
        fs::remove_all(cache_);
        EXPECT_EQ(subject->loadCurrent().document.catalogVersion, c.catalogVersion) << c.name;
    }
}

TEST_F(ZembAIModelRegistryTest, CatalogAddressComesFromOverrideEnvironmentDefaultsInThatOrder) {
    // The defaults are shared by the whole process, so each case sets or removes the key and the
    // test removes it at the end.
    ZembUserDefaults& defaults = ZembUserDefaults::standard();
    struct Case {
        std::optional<std::string> override, environment, stored;
        std::string expected;
    };
    // White space around an address is trimmed, and a value of nothing but white space counts as
    // absent. In the second case the blank override is passed over and the environment wins over
    // the stored address; in the third the blank environment gives way to the stored one.
    const std::vector<Case> cases = {
        {" \n https://override.example/a.json\t", "https://env.example/b.json", std::nullopt,
         "https://override.example/a.json"},
        {"  \n ", " https://env.example/b.json\n", "https://stored.example/c.json", "https://env.example/b.json"},
        {std::nullopt, "   ", " https://stored.example/c.json ", "https://stored.example/c.json"},
        {std::nullopt, std::nullopt, std::nullopt, std::string(Registry::defaultCatalogURL)},
    };
    for (const Case& c : cases) {
        ScopedEnvironment environment("ZEMBRAKOR_AI_MODELS_URL", c.environment);
        if (c.stored)
            defaults.set(Registry::catalogURLDefaultsKey, *c.stored);
        else
            defaults.remove(Registry::catalogURLDefaultsKey);
        EXPECT_EQ(Registry::resolvedCatalogURL(c.override), c.expected);
    }
    defaults.remove(Registry::catalogURLDefaultsKey);
}

TEST_F(ZembAIModelRegistrySyncTest, RefusedAnswersChangeAndWriteNothingSoTheNextCallAsksAgain) {
    struct Case {
        const char* name;
        json reply;
    };
    // The first reply carries a valid catalog, so its status 500 alone must refuse it. The others
    // have status 200 or no status set, except "not found", and fail on their content.
    const std::vector<Case> cases = {
        {"server error", {{"status", 500}, {"json", zembTestAICatalog({zembTestAIModel("x")})}}},
        {"not found", {{"status", 404}, {"body", "missing"}}},
        {"not JSON", {{"body", "<html>"}}},
        {"empty model list", {{"json", zembTestAICatalog({})}}},
        {"one bad model", {{"json", [] {
             json catalog = zembTestAICatalog({zembTestAIModel("x")});
             // A fractional context window in one model spoils the whole catalog; the model is not
             // just left out.
             catalog["models"][0]["contextWindow"] = 1.5;
             return catalog;
         }()}}},
        {"nested too deeply", {{"body", std::string(200, '[') + std::string(200, ']')}}},
    };
    // One registry serves all the cases, so anything a refused answer left in memory would show in
    // the next.
    auto subject = registry();
    std::size_t asked = 0;
    for (const Case& c : cases) {
        server_.setReply("/api/v1/ai/models.json", c.reply);
        // The second call is not forced. It reaches the server because the refusal recorded no
        // check time, which would otherwise let the registry skip the request.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto result = subject->syncIfNeeded(false);
            EXPECT_FALSE(result.updated) << c.name;
            EXPECT_EQ(result.document.catalogVersion, "bundled-test") << c.name;
            EXPECT_FALSE(result.meta.lastCheckedAt.has_value()) << c.name;
            // Counts up with each call, so a skipped request and a repeated one both fail here.
            EXPECT_EQ(server_.requests().size(), ++asked) << c.name;
        }
        // Not even the writers' lock file appears, since a refused answer does not get as far as
        // saving.
        EXPECT_EQ(filesIn(cache_), std::vector<std::string>{}) << c.name;
    }
    // An address that is neither https nor loopback http is never asked.
    {
        // Both calls are forced, so the address is the reason that no request goes out.
        ScopedEnvironment plain("ZEMBRAKOR_AI_MODELS_URL", "http://catalog.example/x.json");
        EXPECT_FALSE(subject->syncIfNeeded(true).updated);
        ScopedEnvironment notAURL("ZEMBRAKOR_AI_MODELS_URL", "not a url");
        EXPECT_FALSE(subject->syncIfNeeded(true).updated);
    }
    EXPECT_EQ(server_.requests().size(), asked);
}

TEST_F(ZembAIModelRegistrySyncTest, RedirectsFromHTTPSAreFollowedOnlyToHTTPS) {
    ZembTestAIModelServer plain{ZembTestAIModelServer::Scheme::http};
    // The target holds a good catalog, so following the redirect would have succeeded and updated
    // the registry.
    plain.setReply("/api/v1/ai/models.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "plain-1")}});
    server_.setReply("/api/v1/ai/models.json",
                     {{"status", 302}, {"headers", {{"Location", plain.baseURL() + "/api/v1/ai/models.json"}}}});
    auto subject = registry();
    EXPECT_FALSE(subject->syncIfNeeded(false).updated);
    EXPECT_TRUE(plain.requests().empty()) << "followed a redirect from https to plain http";

    server_.setReply("/moved.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "moved-1")}});
    server_.setReply("/api/v1/ai/models.json",
                     {{"status", 302}, {"headers", {{"Location", server_.baseURL() + "/moved.json"}}}});
    // Not forced, yet it asks again, because the refused redirect left no check time. This target
    // is https on the same server and is followed.
    const auto result = subject->syncIfNeeded(false);
    EXPECT_TRUE(result.updated);
    EXPECT_EQ(result.document.catalogVersion, "moved-1");
}

TEST_F(ZembAIModelRegistryTest, RedirectsFromLoopbackHTTPAreHeldToTheSameRule) {
    ZembTestAIModelServer plain{ZembTestAIModelServer::Scheme::http};
    const std::string port = plain.baseURL().substr(plain.baseURL().rfind(':') + 1);
    // Both targets answer with a good catalog under versions of their own, so the result tells
    // which one was reached.
    plain.setReply("/elsewhere.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "elsewhere-1")}});
    plain.setReply("/local.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "local-1")}});
    ScopedEnvironment environment("ZEMBRAKOR_AI_MODELS_URL", plain.baseURL() + "/models.json");
    auto subject = registry();
    // The same server by an address that is not a loopback name: plain http there counts
    // as another machine's, however it is reached.
    plain.setReply("/models.json",
                   {{"status", 302}, {"headers", {{"Location", "http://[::ffff:127.0.0.1]:" + port + "/elsewhere.json"}}}});
    const auto refused = subject->syncIfNeeded(true);
    EXPECT_FALSE(refused.updated);
    EXPECT_TRUE(refused.failure.has_value());
    // The single request is the one for /models.json; a second would be the redirect's target on
    // this same server.
    ASSERT_EQ(plain.requests().size(), 1u) << "followed a plain-http redirect off loopback";
    EXPECT_EQ(filesIn(cache_), std::vector<std::string>{});

    // A relative Location resolves against the loopback address that was asked, so the rule allows
    // it.
    plain.setReply("/models.json", {{"status", 302}, {"headers", {{"Location", "/local.json"}}}});
    const auto followed = subject->syncIfNeeded(true);
    EXPECT_TRUE(followed.updated);
    EXPECT_EQ(followed.document.catalogVersion, "local-1");
}

TEST_F(ZembAIModelRegistrySyncTest, AnAnswerWhoseRecordCannotBeWrittenIsRefused) {
    // An entity tag that is not UTF-8 has no JSON form: the record could never be written.
    server_.setReply("/api/v1/ai/models.json", {{"json", zembTestAICatalog({zembTestAIModel("x")}, "tagged")},
                                                {"headers", {{"ETag", "\"\u00ff\""}}}});
    auto subject = registry();
    // Forced, so the outcome rests on the answer and not on any earlier check time.
    const auto result = subject->syncIfNeeded(true);
    EXPECT_FALSE(result.updated);
    EXPECT_EQ(result.failure, "The catalog server's ETag is not UTF-8 text.");
    EXPECT_EQ(result.meta.etag, std::nullopt);
    // A JSON dump throws on text that is not UTF-8, so this shows the bad tag did not reach the
    // returned record.
    EXPECT_NO_THROW(result.meta.fileText());
    EXPECT_EQ(filesIn(cache_), std::vector<std::string>{});
    EXPECT_EQ(subject->loadCurrent().document.catalogVersion, "bundled-test");
}

// The body and its record change together or not at all: when either cannot be written
// (a folder where it goes: the rename fails even for root), both files stay as they were
// and the sync takes no times, so the next call asks again.
TEST_F(ZembAIModelRegistrySyncTest, ACatalogIsSavedWholeOrNotAtAll) {
    const std::string oldBody = zembTestAICatalog({zembTestAIModel("stale")}, "old-1").dump();
    // The record names no digest, so a read accepts it beside the old body.
    const std::string oldRecord =
        R"({"etag":"\"old\"","lastCheckedAt":"2026-01-01T00:00:00Z","origin":"remote","sourceUrl":"https://old.example/"})";
    const std::string body = zembTestAICatalog({zembTestAIModel("fresh")}, "fresh-1").dump();
    server_.serveFile("/api/v1/ai/models.json", body, "\"new\"");
    // Says which of the two targets is a folder, and so cannot be replaced by a file.
    struct Case {
        const char* name;
        bool bodyBlocked;
        bool recordBlocked;
    };
    const Case cases[] = {
        {"models.json is a folder", true, false},
        {"sync-meta.json is a folder", false, true},
    };
    std::size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(cache_);
        fs::create_directories(cache_);
        // The inner folder keeps the target from being empty, and the other file is a normal old
        // one whose bytes can be compared afterwards.
        if (c.bodyBlocked)
            fs::create_directories(models() / "blocked");
        else
            writeFile(models(), oldBody);
        if (c.recordBlocked)
            fs::create_directories(meta() / "blocked");
        else
            writeFile(meta(), oldRecord);

        auto subject = registry();
        // What a half-blocked folder yields differs between the cases, so the result of the failed
        // sync is compared with this read and not with a fixed catalog.
        const auto before = subject->loadCurrent();
        const auto result = subject->syncIfNeeded(true);
        EXPECT_FALSE(result.updated);
        ASSERT_TRUE(result.failure);
        // Just the start is compared; the text after it is printed if the check fails.
        EXPECT_TRUE(result.failure->starts_with("The catalog was not saved: ")) << *result.failure;
        EXPECT_EQ(result.document, before.document);
        EXPECT_EQ(result.meta, before.meta);
        // The request did go out and was answered: the failure came from saving.
        EXPECT_EQ(server_.requests().size(), ++asked);
        // Both files as they were, and no temporary left.
        EXPECT_EQ(fs::is_directory(models()), c.bodyBlocked);
        EXPECT_EQ(fs::is_directory(meta()), c.recordBlocked);
        // A blocked body has no bytes to compare, so the folder check above stands for it.
        if (!c.bodyBlocked)
            EXPECT_EQ(contentsOf(models()), oldBody);
        if (!c.recordBlocked)
            EXPECT_EQ(contentsOf(meta()), oldRecord);
        // The writers' lock file stays beside them.
        EXPECT_EQ(filesIn(cache_), (std::vector<std::string>{"models.json", "models.json.lock", "sync-meta.json"}));
        // The next process reads what the one before it had.
        EXPECT_EQ(registry()->loadCurrent().document, before.document);
        // Nothing recorded a check: the next call asks again.
        EXPECT_FALSE(subject->syncIfNeeded(false).updated);
        EXPECT_EQ(server_.requests().size(), ++asked);
    }
    // With room for both, both change.
    fs::remove_all(meta());
    const auto saved = registry()->syncIfNeeded(true);
    EXPECT_TRUE(saved.updated);
    EXPECT_EQ(contentsOf(models()), body);
    // The quotes are part of the entity tag and are stored with it.
    EXPECT_EQ(json::parse(contentsOf(meta()))["etag"], "\"new\"");
    EXPECT_EQ(filesIn(cache_), (std::vector<std::string>{"models.json", "models.json.lock", "sync-meta.json"}));
}

// A pair seen halfway through another program's save while that program keeps the lock:
// the read does not wait it out but serves the fallback and says why, and keeps nothing, so
// the next read of the same registry, once the writer is done, takes the catalog it saved.
TEST_F(ZembAIModelRegistryTest, AReadThatFindsAWriterAtWorkUsesTheFallbackUntilTheWriterIsDone) {
    // Sixty-four times "a" has the length of a SHA-256 in hex but does not fit the body written
    // next, as when a writer has replaced one file of the pair and not yet the other.
    const json record = {{"origin", "remote"}, {"sourceUrl", "https://catalog.example/models.json"},
                         {"catalogVersion", "cache-2"}, {"bodySHA256", std::string(64, 'a')}};
    writeFile(models(), zembTestAICatalog({zembTestAIModel("cached")}, "cache-2").dump());
    writeFile(meta(), record.dump());
    // Taken with no wait, as nobody else holds it. The optional lets the test release the lock in
    // the middle through reset().
    std::optional<ZembFileLock> writer = ZembFileLock::acquire(cache_ / "models.json.lock", std::chrono::seconds(0));
    ASSERT_TRUE(writer);
    auto subject = registry();
    const auto during = subject->loadCurrent();
    EXPECT_EQ(during.document.catalogVersion, "bundled-test");
    EXPECT_EQ(during.meta.origin, ZembAICatalogOrigin::bundled);
    // The notice tells this fallback apart from one caused by a missing or broken cache.
    EXPECT_EQ(during.notice, Registry::busyWriterNotice);

    // Completes the save as the writer would: the digest of the body on disk goes into the record,
    // and the lock is released after that.
    json finished = record;
    finished["bodySHA256"] = ZembChecksum::sha256(models(), 4096);
    writeFile(meta(), finished.dump());
    writer.reset();
    // Asks the same registry again, which would still answer "bundled-test" if it had kept the
    // fallback in memory.
    const auto after = subject->loadCurrent();
    EXPECT_EQ(after.document.catalogVersion, "cache-2");
    EXPECT_EQ(after.meta.origin, ZembAICatalogOrigin::remote);
    EXPECT_EQ(after.notice, std::nullopt);
}

// Run in two child processes by the next test (--gtest_also_run_disabled_tests): each saves its own catalog over one cache
// folder, round after round, and reads the folder afresh after each save. Every pair read
// must be one program's body with that program's record; the fallback only when the read
// says the other program held the lock past a reader's wait (a stalled disk).
TEST(ZembAIModelRegistryRace, DISABLED_Child) {
    // The parent sets all three variables together, so the presence of this one stands for the
    // other two. Without it, as when somebody runs the disabled tests by hand, the test skips.
    const char* cache = std::getenv("ZEMB_TEST_CATALOG_RACE_CACHE");
    if (cache == nullptr)
        GTEST_SKIP() << "only runs as a child of TwoProgramsNeverReadAMixedPair";
    const std::string name = std::getenv("ZEMB_TEST_CATALOG_RACE_NAME");
    const int rounds = std::atoi(std::getenv("ZEMB_TEST_CATALOG_RACE_ROUNDS"));
    // Each child has a server of its own, whose version, tag and model id all carry the child's
    // name, so that parts from two programs can be told apart.
    ZembTestAIModelServer server(ZembTestAIModelServer::Scheme::http);
    server.serveFile("/models.json", zembTestAICatalog({zembTestAIModel("model-" + name)}, "race-" + name).dump(),
                     "\"" + name + "\"");
    const std::string url = server.baseURL() + "/models.json";
    // The parent writes this file beside the cache folder, outside the part the two programs fight
    // over.
    const fs::path resource = fs::path(cache).parent_path() / "fallback.json";
    int saved = 0;
    int mixed = 0;
    for (int round = 0; round < rounds; ++round) {
        // A new registry for the save and another for the read, so that the read takes the pair
        // from disk and not from memory. The sync is forced, and each one must report an update
        // for the total to reach the number of rounds.
        saved += ZembAIModelRegistry(fs::path(cache), url, nullptr, resource).syncIfNeeded(true).updated ? 1 : 0;
        const auto current = ZembAIModelRegistry(fs::path(cache), url, nullptr, resource).loadCurrent();
        const std::string version = current.document.catalogVersion;
        // For "race-A", substr(5) gives "A", so the tag must be "A" in quotes and the first model
        // "model-A". The version is tested first, which keeps the later parts from running on the
        // fallback.
        const bool whole = (version == "race-A" || version == "race-B") && current.meta.catalogVersion == version &&
                           current.meta.etag == "\"" + version.substr(5) + "\"" &&
                           current.document.models.at(0).id == "model-" + version.substr(5) && !current.notice;
        // Falling back is accepted when the notice gives the busy writer as the reason; a fallback
        // without it counts as mixed.
        const bool saidBusy = version == "bundled-test" && current.meta.origin == ZembAICatalogOrigin::bundled &&
                              current.notice == ZembAIModelRegistry::busyWriterNotice;
        if (saidBusy)
            continue;
        // Counts each bad round but prints the first five, so that a broken lock does not flood
        // the output.
        if (!whole && ++mixed <= 5)
            ADD_FAILURE() << "round " << round << ": body " << version << " beside " << current.meta.encoded().dump();
    }
    EXPECT_EQ(saved, rounds);
    EXPECT_EQ(mixed, 0) << "of " << rounds << " rounds";
}

// Two programs save their catalogs into one folder at once: the writers' lock and the record
// that names its body keep every pair either program reads whole.
TEST_F(ZembAIModelRegistryTest, TwoProgramsNeverReadAMixedPair) {
    constexpr int roundsEach = 2000;
    // Runs this executable again with a filter for the one child test, which is disabled so that a
    // normal run leaves it out.
    const auto child = [this](const std::string& name) {
        return ZembProcessRunner::run(ZembPaths::executablePath(),
                                      {"--gtest_also_run_disabled_tests",
                                       "--gtest_filter=ZembAIModelRegistryRace.DISABLED_Child"},
                                      std::nullopt,
                                      std::map<std::string, std::string>{
                                          {"ZEMB_TEST_CATALOG_RACE_CACHE", cache_.string()},
                                          {"ZEMB_TEST_CATALOG_RACE_NAME", name},
                                          {"ZEMB_TEST_CATALOG_RACE_ROUNDS", std::to_string(roundsEach)}});
    };
    // Written before the children start, because they read it as their shipped catalog. Its
    // version is the one the child looks for in a busy read.
    writeFile(home_.path() / "fallback.json", zembTestAICatalog({zembTestAIModel("shipped")}, "bundled-test").dump());
    // With launch::async both children run at the same time; a deferred start would run them one
    // after the other and test nothing.
    auto first = std::async(std::launch::async, child, "A");
    auto second = std::async(std::launch::async, child, "B");
    // Futures cannot be copied, so the loop goes over pointers to them.
    for (auto* program : {&first, &second}) {
        const ZembProcessResult result = program->get();
        EXPECT_EQ(result.exitCode, 0) << result.stdoutString() << result.stderrString();
        // An exit code of 0 also comes from a run where the test was skipped or the filter matched
        // nothing, so the summary must say that one test passed.
        EXPECT_NE(result.stdoutString().find("[  PASSED  ] 1 test"), std::string::npos) << result.stdoutString();
    }
    // After thousands of saves the pair and its lock are left, with no temporary files.
    EXPECT_EQ(filesIn(cache_), (std::vector<std::string>{"models.json", "models.json.lock", "sync-meta.json"}));
}

TEST_F(ZembAIModelRegistryTest, DiscoveryListsOllamaThenLMStudioMatchedAgainstTheCatalog) {
    // Three ways to match a local model: by apiModelId, by a bare alias and by an alias with the
    // provider in front. The last two entries both claim "mistral", and the prefixed one must win
    // although it comes second.
    json catalogLlama = zembTestAIModel("catalog-llama", "ollama", "local");
    catalogLlama["apiModelId"] = "llama3.2";
    catalogLlama["displayName"] = "Llama 3.2 (catalog)";
    json bare = zembTestAIModel("bare-mistral", "ollama", "local");
    bare["aliases"] = {"mistral"};
    json prefixed = zembTestAIModel("prefixed-mistral", "ollama", "local");
    prefixed["aliases"] = {"ollama/mistral"};
    writeFile(models(), zembTestAICatalog({catalogLlama, bare, prefixed}).dump());

    ZembTestAIModelServer ollama(ZembTestAIModelServer::Scheme::http);
    ZembTestAIModelServer lmStudio(ZembTestAIModelServer::Scheme::http);
    // Entries with an empty or missing name are dropped. A size given as text or too large for a
    // 64-bit integer becomes null while the model stays; 4.9e9 becomes 4900000000, and -1.5 loses
    // its fraction and becomes -1.
    ollama.setReply("/api/tags", {{"body", R"({"models":[{"name":"llama3.2","size":2019393189},{"name":""},)"
                                           R"({"name":"x","size":"5"},{"name":"y","size":1e300},)"
                                           R"({"size":1},{"name":"mistral","size":4.9e9},{"name":"z","size":-1.5}]})"}});
    // The entry whose id is the number 7 is dropped, and the two around it stay.
    lmStudio.setReply("/v1/models", {{"json", {{"data", {{{"id", "qwen"}}, {{"id", 7}}, {{"id", "llama3.2"}}}}}}});

    auto subject = registry();
    const auto found = subject->discoverLocalModels(ollama.baseURL() + "/", lmStudio.baseURL() + "/v1");
    // Collected as JSON so that one comparison covers the order and all six properties, with null
    // for an absent size or match.
    json listed = json::array();
    for (const auto& model : found) {
        listed.push_back({{"id", model.id},
                          {"providerId", model.providerId},
                          {"apiModelId", model.apiModelId},
                          {"displayName", model.displayName},
                          {"sizeBytes", model.sizeBytes ? json(*model.sizeBytes) : json(nullptr)},
                          {"match", model.catalogMatch ? json(model.catalogMatch->id) : json(nullptr)}});
    }
    // Ollama's models come first, each server's in its own order. LM Studio's llama3.2 matches the
    // catalog entry although that entry belongs to the provider "ollama".
    const json expected = json::parse(R"x([
      {"id":"ollama/llama3.2","providerId":"ollama","apiModelId":"llama3.2","displayName":"Llama 3.2 (catalog)","sizeBytes":2019393189,"match":"catalog-llama"},
      {"id":"ollama/x","providerId":"ollama","apiModelId":"x","displayName":"x (Ollama)","sizeBytes":null,"match":null},
      {"id":"ollama/y","providerId":"ollama","apiModelId":"y","displayName":"y (Ollama)","sizeBytes":null,"match":null},
      {"id":"ollama/mistral","providerId":"ollama","apiModelId":"mistral","displayName":"prefixed-mistral display","sizeBytes":4900000000,"match":"prefixed-mistral"},
      {"id":"ollama/z","providerId":"ollama","apiModelId":"z","displayName":"z (Ollama)","sizeBytes":-1,"match":null},
      {"id":"lmstudio/qwen","providerId":"lmstudio","apiModelId":"qwen","displayName":"qwen (LM Studio)","sizeBytes":null,"match":null},
      {"id":"lmstudio/llama3.2","providerId":"lmstudio","apiModelId":"llama3.2","displayName":"Llama 3.2 (catalog)","sizeBytes":null,"match":"catalog-llama"}
    ])x");
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(ollama.requests()[0]["path"], "/api/tags");  // the trailing "/" made no difference
    EXPECT_EQ(lmStudio.requests()[0]["path"], "/v1/models");
}

TEST_F(ZembAIModelRegistryTest, AServerWithAnotherStatusOrShapeContributesNothing) {
    ZembTestAIModelServer ollama(ZembTestAIModelServer::Scheme::http);
    ZembTestAIModelServer lmStudio(ZembTestAIModelServer::Scheme::http);
    // LM Studio keeps giving a good answer, so each case shows that a bad one from Ollama does not
    // take the other server's models with it.
    lmStudio.setReply("/v1/models", {{"json", {{"data", {{{"id", "kept"}}}}}}});
    // Most of these hold a model "a" that a laxer reader could list. In the last one the JSON
    // after two MiB of spaces is valid, so its size is what rules it out.
    const std::vector<json> replies = {
        {{"status", 500}, {"json", {{"models", {{{"name", "a"}}}}}}},
        {{"status", 304}},
        {{"body", "not json"}},
        {{"json", {{"models", {{"name", "a"}}}}}},                       // "models" an object
        {{"json", {{"models", {{{"name", "a"}}, "b"}}}}},                // an element not an object
        {{"json", {{"tags", {{{"name", "a"}}}}}}},                       // no "models"
        {{"json", json::array({{{"name", "a"}}})}},                      // not an object
        {{"body", std::string(2 * 1024 * 1024, ' ') + R"({"models":[{"name":"a"}]})"}},  // over 1 MiB
    };
    auto subject = registry();
    for (const json& reply : replies) {
        ollama.setReply("/api/tags", reply);
        const auto found = subject->discoverLocalModels(ollama.baseURL(), lmStudio.baseURL() + "/v1/");
        // An ASSERT, since found[0] is read next. The reply is cut to 80 characters because one of
        // them is over two MiB long.
        ASSERT_EQ(found.size(), 1u) << reply.dump().substr(0, 80);
        EXPECT_EQ(found[0].id, "lmstudio/kept");
    }
}

TEST_F(ZembAIModelRegistryTest, ServersThatRefuseOrStaySilentGiveAnEmptyList) {
    auto subject = registry();
    ZembTestRefusingPort ollamaPort, lmStudioPort;
    EXPECT_TRUE(subject->discoverLocalModels(ollamaPort.baseURL(), lmStudioPort.baseURL() + "/v1").empty());
    // An address that cannot be used gives an empty list like a refused connection does, not an
    // exception.
    EXPECT_TRUE(subject->discoverLocalModels("not a url", "").empty());

    ZembTestAIModelServer ollama(ZembTestAIModelServer::Scheme::http);
    ZembTestAIModelServer lmStudio(ZembTestAIModelServer::Scheme::http);
    // Both replies would list a model if the call waited for them, so an empty list means that it
    // gave up.
    ollama.setReply("/api/tags", {{"delay", 6}, {"json", {{"models", {{{"name", "late"}}}}}}});
    lmStudio.setReply("/v1/models", {{"delay", 6}, {"json", {{"data", {{{"id", "late"}}}}}}});
    // Each server gets 1.4 s, not the client's usual 12 s: the list is empty because the
    // call gave up before the servers' replies, 6 s late, came (with 12 s it lists "late").
    EXPECT_TRUE(subject->discoverLocalModels(ollama.baseURL(), lmStudio.baseURL() + "/v1").empty());
    // Each server did get its request, so the list is not empty merely because nobody was asked.
    EXPECT_EQ(ollama.requests().size(), 1u);
    EXPECT_EQ(lmStudio.requests().size(), 1u);
}
