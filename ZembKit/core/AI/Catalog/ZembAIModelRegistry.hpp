#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/AI/Catalog/ZembAIDiscoveredLocalModel.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelCatalogDocument.hpp"
#include "ZembKit/core/AI/Catalog/ZembAIModelSyncMeta.hpp"

class ZembHTTPClient;

// Owns the AI model catalog: the document and its sync record in memory, the cache files
// "models.json" and "sync-meta.json", the kit's fallback copy and a built-in empty
// document as the last resort. Never throws and never logs: every failure leaves what it
// had in place.
//
// The operations block their caller (never call them on the main thread). The in-memory
// state sits behind one mutex that is never held across a request: each call works with
// what it read at its start, and the last call to finish sets the state.
class ZembAIModelRegistry {
public:
    struct Current {
        ZembAIModelCatalogDocument document;
        ZembAIModelSyncMeta meta;
        // Why the fallback is used although the cache files hold a catalog (English, for logs
        // and the probe): another program was writing them and did not finish in the short
        // time a read waits. Such a fallback is not kept: the next call reads the files again.
        std::optional<std::string> notice;
    };
    struct SyncResult {
        ZembAIModelCatalogDocument document;
        ZembAIModelSyncMeta meta;
        bool updated = false;
        // Why the server's answer was not taken (English, for logs and the probe); nothing
        // when it was taken, answered 304 or was not due.
        std::optional<std::string> failure;
        // The read's notice (`Current::notice`) when the catalog returned is the one it read.
        std::optional<std::string> notice;
    };

    static constexpr std::string_view defaultCatalogURL = "https://www.zembrakor.example/api/v1/ai/models.json";
    static constexpr std::string_view catalogURLDefaultsKey = "ruv.idazezodu.aiModelsURL";
    static constexpr std::string_view catalogURLEnvironmentVariable = "ZEMBRAKOR_AI_MODELS_URL";
    static constexpr std::string_view userAgent = "ZembKit-AICatalog/1.0";
    // A larger body counts as a failed request.
    static constexpr std::size_t maxCatalogBytes = 32 * 1024 * 1024;
    static constexpr std::size_t maxLocalListBytes = 1024 * 1024;

    // No folder: the default cache folder; a folder given is used as given. No fallback
    // resource: the kit's "ai-models-default.json".
    explicit ZembAIModelRegistry(std::optional<std::filesystem::path> cacheDirectory = std::nullopt,
                                 std::optional<std::string> remoteURLOverride = std::nullopt,
                                 ZembHTTPClient* session = nullptr,
                                 std::optional<std::filesystem::path> fallbackResource = std::nullopt);
    ZembAIModelRegistry(const ZembAIModelRegistry&) = delete;
    ZembAIModelRegistry& operator=(const ZembAIModelRegistry&) = delete;

    // The process-wide registry over the default folder; lives for the whole process.
    static ZembAIModelRegistry& shared();
    // Application Support + "Zembrakor/AI".
    static std::filesystem::path defaultCacheDirectory();
    // The first of the override, $ZEMBRAKOR_AI_MODELS_URL and the user default that is not
    // blank, trimmed; else defaultCatalogURL. Read afresh on every call.
    static std::string resolvedCatalogURL(const std::optional<std::string>& override);
    // The kit's fallback catalog, or the built-in empty document when it is missing or
    // does not decode.
    static ZembAIModelCatalogDocument loadBundledFallback();
    static ZembAIModelCatalogDocument loadFallback(const std::optional<std::filesystem::path>& resource);
    static ZembAIModelCatalogDocument builtInEmptyDocument();

    const std::filesystem::path& cacheDirectory() const { return cacheDirectory_; }
    std::filesystem::path modelsFileURL() const { return cacheDirectory_ / "models.json"; }
    std::filesystem::path metaFileURL() const { return cacheDirectory_ / "sync-meta.json"; }
    // Every program that writes the cache files holds a flock on this file meanwhile.
    std::filesystem::path lockFileURL() const { return cacheDirectory_ / "models.json.lock"; }
    // The record's key that names the body it belongs to: its SHA-256 in hexadecimal.
    static constexpr std::string_view bodyDigestKey = "bodySHA256";
    // How long a save waits for the lock, and how long a read that found a mismatched pair does.
    static constexpr std::chrono::seconds saveLockWait{10};
    static constexpr std::chrono::milliseconds readerLockWait{1000};
    static constexpr std::string_view busyWriterNotice =
        "The catalog was being written by another program: the kit's fallback catalog is used.";

    // The catalog in use: from memory, or read once from the cache files or the fallback.
    // A pair seen in the middle of another program's save is read again once that program
    // lets go of the lock; a read waits for that briefly (readerLockWait), never as long as
    // a save does, and otherwise uses the fallback and says so.
    Current loadCurrent();
    // Asks the catalog server (conditionally on the stored entity tag) when the catalog's
    // time to live has run out, or always when forced.
    SyncResult syncIfNeeded(bool force);
    // The models installed on a local Ollama and LM Studio server, in that order.
    std::vector<ZembAIDiscoveredLocalModel> discoverLocalModels(std::string_view ollamaBaseURL,
                                                                std::string_view lmStudioBaseURL);

private:
    struct State {
        std::shared_ptr<const ZembAIModelCatalogDocument> document;
        ZembAIModelSyncMeta meta;
        // The digest of the cached body the document was read from; nothing for the fallback.
        std::optional<std::string> bodyDigest;
        std::optional<std::string> notice;
    };

    State current();
    // Each gives why nothing was written, or nothing when it landed. Both write under the
    // cache folder's lock, which every program takes, and first remove the temporary files
    // of writers that were killed. The catalog's body and its record land together or not
    // at all, the record naming the body; a record alone is written only beside the body it
    // names (`bodyDigest`), never beside one another program saved since.
    std::optional<std::string> persistMeta(const ZembAIModelSyncMeta& meta, const std::optional<std::string>& bodyDigest);
    std::optional<std::string> persistCatalog(std::string_view body, const ZembAIModelSyncMeta& meta);
    ZembHTTPClient& session() const;

    const std::filesystem::path cacheDirectory_;
    const std::optional<std::string> remoteURLOverride_;
    ZembHTTPClient* const session_;
    const std::optional<std::filesystem::path> fallbackResource_;

    std::mutex mutex_;
    std::shared_ptr<const ZembAIModelCatalogDocument> inMemoryDocument_;
    std::optional<ZembAIModelSyncMeta> inMemoryMeta_;
    std::optional<std::string> inMemoryBodyDigest_;
};
