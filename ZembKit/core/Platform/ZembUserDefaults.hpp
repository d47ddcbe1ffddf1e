#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ZembBundle;

// A program's preferences: one JSON object in one file, read once, written whole and
// atomically on every change. Safe to use from any thread.
class ZembUserDefaults {
public:
    // Preferences are a few short values; a file larger than this is no store of ours. It is
    // set aside unread (renamed "<file>.damaged-<seconds>") and the store starts empty, and a
    // change that would make the file larger even written compact is not stored (and is
    // told), so neither a start nor a change ever reads or writes more.
    static constexpr std::size_t maximumFileSize = std::size_t{1} << 20;

    explicit ZembUserDefaults(std::filesystem::path file);

    // The running program's store, named by its bundle identifier; what a former
    // identifier stored is taken over first (adoptFormerFile).
    static ZembUserDefaults& standard();
    // <config folder>/Zembrakor/<bundle identifier>.json
    static std::filesystem::path fileFor(std::string_view bundleIdentifier);
    // When the bundle's store has no file yet, the file of the newest former identifier
    // that has one is copied to the store's name; the old file stays where it is. Only a
    // plain file of the user's own is copied, never one behind a link. True when a file
    // was copied; a failure leaves the store empty, as it was.
    static bool adoptFormerFile(const ZembBundle& bundle);

    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<std::vector<std::uint8_t>> data(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<nlohmann::json> dictionary(std::string_view key) const;
    // Any stored value as JSON (data appear as {"$data": "<base64>"}).
    std::optional<nlohmann::json> value(std::string_view key) const;

    // Each change is written at once: pretty while that fits under maximumFileSize, else
    // compact. False (and a line in the log) when even that would be larger: the change
    // is then neither kept nor written.
    bool set(std::string_view key, std::string_view value);
    bool set(std::string_view key, const char* value) { return set(key, std::string_view(value)); }
    bool set(std::string_view key, bool value);
    bool set(std::string_view key, double value);
    bool set(std::string_view key, const std::vector<std::uint8_t>& value);
    bool set(std::string_view key, const std::vector<std::string>& value);
    bool setDictionary(std::string_view key, const nlohmann::json& object);
    bool remove(std::string_view key);

    // The stored form of bytes, for data kept inside a dictionary or an array, and back;
    // nothing for a value that is not in that form.
    static nlohmann::json dataValue(const std::vector<std::uint8_t>& bytes);
    static std::optional<std::vector<std::uint8_t>> dataFromValue(const nlohmann::json& value);

    // Reads the file again, dropping what was cached.
    void reload();
    const std::filesystem::path& file() const { return file_; }

private:
    void load();
    bool store(std::string_view key, nlohmann::json value);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
};
