#include "ZembKit/core/AI/Catalog/ZembAIModelRegistry.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>
#include <variant>

#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Net/ZembServiceURL.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembFileLock.hpp"
#include "ZembKit/core/Platform/ZembKitBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"
#include "ZembKit/core/Support/ZembClockMath.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembJSONReader.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

constexpr std::chrono::milliseconds catalogTimeout{8000};
constexpr std::chrono::milliseconds localServerTimeout{1400};
// Whole-request limits: the idle limits above never end a body that trickles in.
constexpr std::chrono::milliseconds catalogWholeTimeout{30000};
constexpr std::chrono::milliseconds localServerWholeTimeout{3000};
constexpr std::int64_t ttlFloorSeconds = 300;
// A served time to live beyond this would stop every later check.
constexpr std::int64_t ttlCeilingSeconds = 7 * 86'400;
// The meta record is small; anything bigger was not written by us.
constexpr std::size_t maxMetaBytes = 1024 * 1024;

// SHA-256 in lower-case hexadecimal; nothing when OpenSSL fails.
std::optional<std::string> digestOf(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        text += hex[digest[index] >> 4];
        text += hex[digest[index] & 0x0F];
    }
    return text;
}

// The body a record names, or nothing when it names none (the previous release's records).
std::optional<std::string> namedBody(const std::string& record) {
    const std::optional<nlohmann::json> json = ZembJSON::parse(record, 64);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto found = json->find(ZembAIModelRegistry::bodyDigestKey);
    if (found == json->end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// The two cache files as read, each nothing when missing or refused.
struct StoredPair {
    std::optional<std::string> record;
    std::optional<std::string> body;

    // A record that names a body other than the one beside it: one program's swaps seen
    // halfway, or a writer killed between them.
    bool mismatched() const {
        if (!record)
            return false;
        const std::optional<std::string> named = namedBody(*record);
        return named && (!body || digestOf(*body) != named);
    }
};

StoredPair readPair(const fs::path& record, const fs::path& body) {
    return {ZembAtomicFile::readPlainFile(record, maxMetaBytes),
            ZembAtomicFile::readPlainFile(body, ZembAIModelRegistry::maxCatalogBytes)};
}

std::optional<std::string> nonBlank(const std::optional<std::string>& candidate) {
    if (!candidate)
        return std::nullopt;
    std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(*candidate);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// Only the exact form the registry writes ("2026-12-14T05:52:54Z"); anything else is absent.
std::optional<Clock::time_point> checkedTime(const std::string& text) {
    try {
        return ZembJSONReader::date(nlohmann::json(text));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An Ollama "size": a JSON number, truncated; nothing beyond the signed 64-bit range.
std::optional<std::int64_t> sizeOf(const nlohmann::json& size) {
    if (size.is_number_unsigned()) {
        const std::uint64_t value = size.get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (size.is_number_integer())
        return size.get<std::int64_t>();
    if (size.is_number_float()) {
        const double value = size.get<double>();
        // ±2^63 are the first doubles out of range on either side; -2^63 itself also stands
        // for the integers just below it, which the integer reading refuses.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(value) || value >= limit || value <= -limit)
            return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// The list member of a local server's reply: an object whose `member` is an array of
// objects only. Nothing for any failure.
std::optional<nlohmann::json> localList(ZembHTTPClient& session, std::string_view base, std::string_view path,
                                        std::string_view member) {
    const std::string url = ZembServiceURL::trimmedOfSlashes(base) + std::string(path);
    if (!ZembServiceURL::parses(url))
        return std::nullopt;
    ZembHTTPRequest request;
    request.url = url;
    request.idleTimeout = localServerTimeout;
    request.connectTimeout = localServerTimeout;
    request.totalTimeout = localServerWholeTimeout;
    request.maxResponseBytes = ZembAIModelRegistry::maxLocalListBytes;
    const ZembHTTPResult result = session.perform(request);
    const auto* response = std::get_if<ZembHTTPResponse>(&result);
    if (!response || response->status < 200 || response->status > 299)
        return std::nullopt;
    std::optional<nlohmann::json> body = ZembJSON::parse(response->body, 64);
    if (!body || !body->is_object())
        return std::nullopt;
    const auto found = body->find(member);
    if (found == body->end() || !found->is_array())
        return std::nullopt;
    for (const nlohmann::json& entry : *found) {
        if (!entry.is_object())
            return std::nullopt;
    }
    return std::move(*found);
}

// The catalog's entry for a local model: "<kind>/<name>" first, then the bare name.
std::optional<ZembAIModelSpec> matchOf(const ZembAIModelCatalogDocument& document, std::string_view kind,
                                       const std::string& name) {
    if (auto match = document.model(std::string(kind) + "/" + name))
        return match;
    return document.model(name);
}

// A member that is a non-empty JSON string, else nothing.
std::optional<std::string> nameIn(const nlohmann::json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    std::string name = found->get<std::string>();
    if (name.empty())
        return std::nullopt;
    return name;
}

}  // namespace

ZembAIModelRegistry::ZembAIModelRegistry(std::optional<fs::path> cacheDirectory,
                                         std::optional<std::string> remoteURLOverride, ZembHTTPClient* session,
                                         std::optional<fs::path> fallbackResource)
    : cacheDirectory_(cacheDirectory ? *cacheDirectory : defaultCacheDirectory()),
      remoteURLOverride_(std::move(remoteURLOverride)),
      session_(session),
      fallbackResource_(std::move(fallbackResource)) {}

ZembAIModelRegistry& ZembAIModelRegistry::shared() {
    static ZembAIModelRegistry* registry = new ZembAIModelRegistry();
    return *registry;
}

fs::path ZembAIModelRegistry::defaultCacheDirectory() {
    return ZembPaths::applicationSupportDirectory() / "Zembrakor" / "AI";
}

ZembHTTPClient& ZembAIModelRegistry::session() const {
    return session_ ? *session_ : ZembHTTPClient::shared();
}

std::string ZembAIModelRegistry::resolvedCatalogURL(const std::optional<std::string>& override) {
    if (auto chosen = nonBlank(override))
        return *chosen;
    if (const char* environment = std::getenv(std::string(catalogURLEnvironmentVariable).c_str())) {
        if (auto chosen = nonBlank(std::string(environment)))
            return *chosen;
    }
    if (auto chosen = nonBlank(ZembUserDefaults::standard().string(catalogURLDefaultsKey)))
        return *chosen;
    return std::string(defaultCatalogURL);
}

ZembAIModelCatalogDocument ZembAIModelRegistry::builtInEmptyDocument() {
    ZembAIModelCatalogDocument document;
    document.schemaVersion = 1;
    document.catalogVersion = "fallback";
    document.updatedAt = ZembISO8601::format(Clock::now());
    document.ttlSeconds = 21600;
    document.source = std::string(defaultCatalogURL);
    return document;
}

ZembAIModelCatalogDocument ZembAIModelRegistry::loadFallback(const std::optional<fs::path>& resource) {
    std::optional<fs::path> file = resource;
    if (!file) {
        if (const auto directory = ZembKitBundle::resourceDirectory())
            file = *directory / "ai-models-default.json";
    }
    if (file) {
        if (const auto text = ZembAtomicFile::readPlainFile(*file, maxCatalogBytes)) {
            try {
                return ZembAIModelCatalogDocument::decode(*text);
            } catch (const std::exception&) {
            }
        }
    }
    return builtInEmptyDocument();
}

ZembAIModelCatalogDocument ZembAIModelRegistry::loadBundledFallback() {
    return loadFallback(std::nullopt);
}

ZembAIModelRegistry::State ZembAIModelRegistry::current() {
    std::lock_guard lock(mutex_);
    if (inMemoryDocument_ && inMemoryMeta_)
        return {inMemoryDocument_, *inMemoryMeta_, inMemoryBodyDigest_};

    StoredPair pair = readPair(metaFileURL(), modelsFileURL());
    // Read while another program was between its two swaps, or left by one killed there:
    // the writers' lock tells them apart, as a pair still mismatched under it stays so. A
    // writer that keeps the lock longer (a slow disk, a stopped program) is not waited out:
    // the fallback serves meanwhile, and is not kept, so the next call reads the files again.
    std::optional<std::string> notice;
    if (pair.mismatched()) {
        int error = 0;
        if (const std::optional<ZembFileLock> lock =
                ZembFileLock::acquire(lockFileURL(), readerLockWait, nullptr, &error))
            pair = readPair(metaFileURL(), modelsFileURL());
        else if (error == EWOULDBLOCK)
            notice = std::string(busyWriterNotice);
    }
    std::optional<ZembAIModelSyncMeta> stored;
    std::optional<std::string> named;
    if (pair.record) {
        try {
            stored = ZembAIModelSyncMeta::decode(*pair.record);
            named = namedBody(*pair.record);
        } catch (const std::exception&) {
        }
    }
    std::shared_ptr<const ZembAIModelCatalogDocument> cached;
    const std::optional<std::string> digest = pair.body ? digestOf(*pair.body) : std::nullopt;
    // A body its record does not name is no catalog: fetched again, whole.
    if (pair.body && !(stored && named && digest != named)) {
        try {
            auto document = std::make_shared<ZembAIModelCatalogDocument>(ZembAIModelCatalogDocument::decode(*pair.body));
            if (!document->models.empty())
                cached = std::move(document);
        } catch (const std::exception&) {
        }
    }

    ZembAIModelSyncMeta meta;
    if (cached) {
        if (stored) {
            meta = std::move(*stored);
            // A record that names no body (the previous release's) cannot say it belongs to
            // this one: the catalog is used, and checked again in full at the next sync.
            if (!named) {
                meta.etag.reset();
                meta.lastCheckedAt.reset();
            }
        } else {
            meta.sourceUrl = resolvedCatalogURL(remoteURLOverride_);
            meta.catalogVersion = cached->catalogVersion;
            meta.origin = ZembAICatalogOrigin::localCache;
        }
        inMemoryDocument_ = std::move(cached);
        inMemoryBodyDigest_ = digest;
    } else {
        auto fallback = std::make_shared<ZembAIModelCatalogDocument>(loadFallback(fallbackResource_));
        meta.sourceUrl = resolvedCatalogURL(remoteURLOverride_);
        meta.catalogVersion = fallback->catalogVersion;
        meta.origin = ZembAICatalogOrigin::bundled;
        if (notice)
            return {std::move(fallback), std::move(meta), std::nullopt, std::move(notice)};
        inMemoryBodyDigest_.reset();
        inMemoryDocument_ = std::move(fallback);
    }
    inMemoryMeta_ = meta;
    return {inMemoryDocument_, std::move(meta), inMemoryBodyDigest_, std::nullopt};
}

ZembAIModelRegistry::Current ZembAIModelRegistry::loadCurrent() {
    State state = current();
    return {*state.document, std::move(state.meta), std::move(state.notice)};
}

ZembAIModelRegistry::SyncResult ZembAIModelRegistry::syncIfNeeded(bool force) {
    const State state = current();
    auto unchanged = [&state](std::optional<std::string> failure = std::nullopt) {
        return SyncResult{*state.document, state.meta, false, std::move(failure), state.notice};
    };
    try {
        const std::string address = resolvedCatalogURL(remoteURLOverride_);
        if (!force && state.meta.lastCheckedAt) {
            if (const auto checked = checkedTime(*state.meta.lastCheckedAt)) {
                const Clock::time_point now = Clock::now();
                const std::int64_t ttl =
                    std::clamp<std::int64_t>(state.document->ttlSeconds, ttlFloorSeconds, ttlCeilingSeconds);
                // A check dated in the future (a clock set back) counts as made now, and the
                // record says so: left as it was, it would hold off every check until then.
                if (*checked > now) {
                    ZembAIModelSyncMeta meta = state.meta;
                    meta.lastCheckedAt = ZembISO8601::format(now);
                    std::lock_guard lock(mutex_);
                    persistMeta(meta, state.bodyDigest);
                    inMemoryDocument_ = state.document;
                    inMemoryMeta_ = meta;
                    inMemoryBodyDigest_ = state.bodyDigest;
                    return {*state.document, std::move(meta), false, std::nullopt};
                }
                // The distance, not the difference: a check centuries ago would overflow the
                // clock's nanoseconds and could stop every later check.
                if (ZembClockMath::secondsApart(now, *checked) < static_cast<double>(ttl))
                    return unchanged();
            }
        }
        // The address goes into the record as JSON text: bytes that are not UTF-8 could
        // never be written, and every later call would download the whole catalog again.
        if (!ZembUTF8::isValid(address))
            return unchanged("The catalog address is not UTF-8 text.");
        // The catalog names the endpoints that keys and tokens are later sent to: it must
        // not be open to rewriting on the way, so plain http only to this computer.
        if (!ZembServiceURL::isSafeBase(address))
            return unchanged("The catalog address is refused: it must be https, or http to this computer.");

        ZembHTTPRequest request;
        request.url = address;
        request.headers = {{"Accept", "application/json"}, {"User-Agent", std::string(userAgent)}};
        if (!force && state.meta.etag && !state.meta.etag->empty())
            request.headers.emplace_back("If-None-Match", *state.meta.etag);
        request.idleTimeout = catalogTimeout;
        request.connectTimeout = catalogTimeout;
        request.totalTimeout = catalogWholeTimeout;
        request.maxResponseBytes = maxCatalogBytes;
        request.followRedirects = true;

        const std::string now = ZembISO8601::format(Clock::now());
        const ZembHTTPResult result = session().perform(request);
        if (const auto* error = std::get_if<ZembHTTPError>(&result))
            return unchanged(error->errorDescription());
        const auto* response = &std::get<ZembHTTPResponse>(result);
        // The entity tag goes into the record as JSON text: bytes that are not UTF-8 could
        // never be written, so such an answer is refused before anything is stored.
        std::optional<std::string> etag = response->header("ETag");
        if (etag && !ZembUTF8::isValid(*etag))
            return unchanged("The catalog server's ETag is not UTF-8 text.");

        if (response->status == 304) {
            ZembAIModelSyncMeta meta = state.meta;
            meta.lastCheckedAt = now;
            meta.sourceUrl = ZembServiceURL::withoutCredentials(address);
            std::lock_guard lock(mutex_);
            if (std::optional<std::string> failure = persistMeta(meta, state.bodyDigest))
                return unchanged(std::move(failure));
            inMemoryDocument_ = state.document;
            inMemoryMeta_ = meta;
            inMemoryBodyDigest_ = state.bodyDigest;
            return {*state.document, std::move(meta), false, std::nullopt};
        }
        if (response->status < 200 || response->status > 299)
            return unchanged("HTTP " + std::to_string(response->status));

        auto document = std::make_shared<ZembAIModelCatalogDocument>(ZembAIModelCatalogDocument::decode(response->body));
        if (document->models.empty())
            return unchanged("The catalog lists no models.");
        ZembAIModelSyncMeta meta;
        if (etag)
            meta.etag = std::move(*etag);
        else
            meta.etag = state.meta.etag;
        meta.lastSyncedAt = now;
        meta.lastCheckedAt = now;
        meta.sourceUrl = ZembServiceURL::withoutCredentials(address);
        meta.catalogVersion = document->catalogVersion;
        meta.origin = ZembAICatalogOrigin::remote;

        std::lock_guard lock(mutex_);
        // Body and record change together: an old body beside the new entity tag would make
        // every later check a 304 on a stale catalog, and a new body beside the old record
        // would be read as the catalog the record describes. A catalog that was not kept is
        // a failure, and its sync times are not taken: the next call asks again.
        if (std::optional<std::string> failure = persistCatalog(response->body, meta))
            return unchanged(std::move(failure));
        inMemoryDocument_ = document;
        inMemoryMeta_ = meta;
        inMemoryBodyDigest_ = digestOf(response->body);
        return {*document, std::move(meta), true, std::nullopt};
    } catch (const std::exception& error) {
        return unchanged(error.what());
    }
}

namespace {

// The record's file form, naming the body it belongs to when there is one.
std::optional<std::string> recordText(const ZembAIModelSyncMeta& meta, const std::optional<std::string>& bodyDigest,
                                      std::string& text) {
    try {
        nlohmann::json record = nlohmann::json::parse(meta.encoded().dump());
        if (bodyDigest)
            record[std::string(ZembAIModelRegistry::bodyDigestKey)] = *bodyDigest;
        text = ZembJSON::pretty(record);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string("The catalog's record was not saved: ") + error.what();
    }
}

ZembAtomicWriteOptions cacheFileOptions() {
    ZembAtomicWriteOptions options;
    // Private, as the record names the catalog's address.
    options.fileMode = 0600;
    options.directoryMode = 0700;
    return options;
}

// Hidden beside its target; removed again when the write or the rename fails.
std::string temporaryNameOf(const fs::path& target) {
    return "." + target.filename().string() + "." + zembMakeUUID() + ".tmp";
}

std::optional<std::string> notSaved(const std::string& reason) {
    return "The catalog was not saved: " + reason;
}

// The writers' temporary files in the cache folder (".models.json.<UUID>.tmp",
// ".sync-meta.json.<UUID>.tmp"). Every writer holds the lock while its own exist, so under
// the lock each one found was left by a writer that was killed.
std::vector<fs::path> temporariesIn(const fs::path& folder) {
    static const std::regex name(
        R"(\.(models|sync-meta)\.json\.[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}\.tmp)");
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (std::regex_match(entry->path().filename().string(), name))
            found.push_back(entry->path());
    }
    return found;
}

// The cache folder made, locked and rid of dead writers' temporary files; or why not.
std::variant<ZembFileLock, std::string> lockedCache(const fs::path& folder, const fs::path& lockFile) {
    try {
        ZembAtomicFile::createFolders(folder, 0700);
    } catch (const std::exception& error) {
        return *notSaved(error.what());
    }
    std::string failure;
    std::optional<ZembFileLock> lock = ZembFileLock::acquire(lockFile, ZembAIModelRegistry::saveLockWait, &failure);
    if (!lock)
        return *notSaved(failure);
    for (const fs::path& left : temporariesIn(folder))
        ::unlink(left.c_str());
    return std::move(*lock);
}

}  // namespace

std::optional<std::string> ZembAIModelRegistry::persistMeta(const ZembAIModelSyncMeta& meta,
                                                            const std::optional<std::string>& bodyDigest) {
    std::string text;
    if (std::optional<std::string> failure = recordText(meta, bodyDigest, text))
        return failure;
    std::variant<ZembFileLock, std::string> lock = lockedCache(cacheDirectory_, lockFileURL());
    if (auto* failure = std::get_if<std::string>(&lock))
        return std::move(*failure);
    // Another program saved a catalog since this one was read: its pair stays as it is.
    const std::optional<std::string> body = ZembAtomicFile::readPlainFile(modelsFileURL(), maxCatalogBytes);
    if (!bodyDigest || !body || digestOf(*body) != bodyDigest)
        return std::nullopt;
    ZembAtomicWriteOptions options = cacheFileOptions();
    options.temporaryName = temporaryNameOf(metaFileURL());
    try {
        ZembAtomicFile::write(metaFileURL(), text, options);
        return std::nullopt;
    } catch (const std::exception& error) {
        return notSaved(error.what());
    }
}

std::optional<std::string> ZembAIModelRegistry::persistCatalog(std::string_view body, const ZembAIModelSyncMeta& meta) {
    const std::optional<std::string> digest = digestOf(body);
    if (!digest)
        return notSaved("the catalog's checksum could not be computed");
    std::string text;
    if (std::optional<std::string> failure = recordText(meta, digest, text))
        return failure;
    std::variant<ZembFileLock, std::string> lock = lockedCache(cacheDirectory_, lockFileURL());
    if (auto* failure = std::get_if<std::string>(&lock))
        return std::move(*failure);
    try {
        // The body first: a program killed between the swaps leaves the new body beside the
        // old record, which names the old body, so the next reader takes no catalog.
        ZembAtomicFile::writeTogether({{modelsFileURL(), body, temporaryNameOf(modelsFileURL())},
                                       {metaFileURL(), text, temporaryNameOf(metaFileURL())}},
                                      cacheFileOptions());
        return std::nullopt;
    } catch (const std::exception& error) {
        return notSaved(error.what());
    }
}

std::vector<ZembAIDiscoveredLocalModel> ZembAIModelRegistry::discoverLocalModels(std::string_view ollamaBaseURL,
                                                                                 std::string_view lmStudioBaseURL) {
    std::vector<ZembAIDiscoveredLocalModel> found;
    try {
        const State state = current();
        const ZembAIModelCatalogDocument& document = *state.document;
        if (const auto models = localList(session(), ollamaBaseURL, "/api/tags", "models")) {
            for (const nlohmann::json& entry : *models) {
                const auto name = nameIn(entry, "name");
                if (!name)
                    continue;
                ZembAIDiscoveredLocalModel model;
                model.id = "ollama/" + *name;
                model.providerId = "ollama";
                model.apiModelId = *name;
                if (const auto size = entry.find("size"); size != entry.end())
                    model.sizeBytes = sizeOf(*size);
                model.catalogMatch = matchOf(document, "ollama", *name);
                model.displayName = model.catalogMatch ? model.catalogMatch->displayName : *name + " (Ollama)";
                found.push_back(std::move(model));
            }
        }
        if (const auto models = localList(session(), lmStudioBaseURL, "/models", "data")) {
            for (const nlohmann::json& entry : *models) {
                const auto id = nameIn(entry, "id");
                if (!id)
                    continue;
                ZembAIDiscoveredLocalModel model;
                model.id = "lmstudio/" + *id;
                model.providerId = "lmstudio";
                model.apiModelId = *id;
                model.catalogMatch = matchOf(document, "lmstudio", *id);
                model.displayName = model.catalogMatch ? model.catalogMatch->displayName : *id + " (LM Studio)";
                found.push_back(std::move(model));
            }
        }
    } catch (const std::exception&) {
    }
    return found;
}
