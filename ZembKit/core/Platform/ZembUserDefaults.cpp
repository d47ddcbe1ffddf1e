/*
 * Holds one JSON object in memory behind a mutex and mirrors it to one file. load() fills the
 * object from disk, and the typed getters take a copy of one value through value(), then check its
 * JSON type. Every setter ends in store(), which changes a copy, writes that copy and only then
 * makes it the current object. Bytes have no JSON type, so they travel as base64 text under a
 * marker key. For the shared store, a former file has to be copied into place before the
 * constructor loads.
 */
#include "ZembKit/core/Platform/ZembUserDefaults.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <system_error>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// An object with this key is read as bytes, and dictionary() refuses it, so the name is reserved
// at the top level of a stored dictionary.
constexpr const char* dataMarker = "$data";
// Far above any store a program writes; a larger file is not a store to take over.
constexpr std::size_t largestAdoptedFile = 16 * 1024 * 1024;

std::string base64Encode(const std::vector<std::uint8_t>& bytes) {
    // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    // EVP_EncodeBlock also writes a closing NUL that it does not count; it lands on the string's
    // own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // The decoder counts padding as zero bytes, so these are cut off by hand: "TQ==" decodes to 3
    // bytes, has 2 padding signs and leaves the single byte 77.
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++padding;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

}  // namespace

ZembUserDefaults::ZembUserDefaults(fs::path file) : file_(std::move(file)) {
    load();
}

ZembUserDefaults& ZembUserDefaults::standard() {
    // The lambda runs before the constructor, so the load already sees an adopted file. A static
    // local is initialised once, even when several threads make the first call together.
    static ZembUserDefaults defaults([] {
        const ZembBundle bundle = ZembBundle::main();
        adoptFormerFile(bundle);
        return fileFor(bundle.identifier);
    }());
    return defaults;
}

fs::path ZembUserDefaults::fileFor(std::string_view bundleIdentifier) {
    return ZembPaths::configDirectory() / "Zembrakor" / (std::string(bundleIdentifier) + ".json");
}

bool ZembUserDefaults::adoptFormerFile(const ZembBundle& bundle) {
    const fs::path file = fileFor(bundle.identifier);
    // Anything already at the name, even a dangling link, is the store's own.
    std::error_code error;
    // The link itself is looked at, not its target. A look that fails for another reason than
    // absence gives a different type too, so it also prevents adoption.
    if (fs::symlink_status(file, error).type() != fs::file_type::not_found)
        return false;
    for (const std::string& former : bundle.formerIdentifiers) {
        auto contents = ZembAtomicFile::readPlainFile(fileFor(former), largestAdoptedFile, /*ownOnly=*/true);
        if (!contents)
            continue;
        try {
            // Readable and writable by the owner alone. A failure ends the search, since an older
            // file would have to be written to this same name.
            ZembAtomicFile::write(file, *contents, {.fileMode = 0600, .directoryMode = std::nullopt});
            return true;
        } catch (const ZembFileError&) {
            return false;
        }
    }
    return false;
}

void ZembUserDefaults::load() {
    // Starting from an empty object means that a missing, unreadable or malformed file leaves a
    // usable store. values_ has to stay an object: store() indexes it by key, which throws on an
    // array or a number.
    json loaded = json::object();
    // Kept beside the store, so the next write is never the only copy of what it held.
    const auto asideName = [this] {
        auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
        fs::path aside = file_;
        aside += ".damaged-" + std::to_string(stamp);
        return aside;
    };
    std::error_code error;
    // When the size cannot be had, for instance because there is no file, the read below is still
    // tried and settles the matter.
    const std::uintmax_t size = fs::file_size(file_, error);
    std::optional<std::string> contents;
    if (!error && size > maximumFileSize) {
        // Renamed, never read: reading and rewriting it would cost each start and change.
        fs::rename(file_, asideName(), error);
    } else {
        try {
            contents = ZembAtomicFile::read(file_);
        } catch (const ZembFileError&) {
            contents.reset();
        }
    }
    // Grown since the look: as large a file, set aside the same way.
    if (contents && contents->size() > maximumFileSize) {
        contents.reset();
        fs::rename(file_, asideName(), error);
    }
    if (contents) {
        std::optional<json> parsed = ZembJSON::parse(*contents);
        if (parsed && parsed->is_object()) {
            loaded = std::move(*parsed);
        } else {
            // Copied, not renamed, so the file stays in place until the next change replaces it. A
            // second load within the same second finds the name taken and keeps the first copy.
            fs::copy_file(file_, asideName(), fs::copy_options::skip_existing, error);
        }
    }
    // Taken just for the swap, so getters go on answering from the old values while the file is
    // read and parsed.
    std::lock_guard lock(mutex_);
    values_ = std::move(loaded);
}

void ZembUserDefaults::reload() {
    load();
}

// Returns a copy, so the caller holds nothing that a later change or reload could alter. A null
// written in the file comes back as a JSON null, not as an absent key.
std::optional<json> ZembUserDefaults::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> ZembUserDefaults::string(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    return stored->get<std::string>();
}

std::optional<bool> ZembUserDefaults::boolValue(std::string_view key) const {
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    if (stored->is_boolean())
        return stored->get<bool>();
    // Numbers count as well: 0 is false, 1 and 0.5 are true. A string such as "true" gives
    // nothing.
    if (stored->is_number())
        return stored->get<double>() != 0;
    return std::nullopt;
}

std::optional<double> ZembUserDefaults::number(std::string_view key) const {
    auto stored = value(key);
    // Integers are accepted and widened to double; a stored boolean is not a number here.
    if (!stored || !stored->is_number())
        return std::nullopt;
    return stored->get<double>();
}

std::optional<std::vector<std::uint8_t>> ZembUserDefaults::data(std::string_view key) const {
    auto stored = value(key);
    if (!stored)
        return std::nullopt;
    return dataFromValue(*stored);
}

json ZembUserDefaults::dataValue(const std::vector<std::uint8_t>& bytes) {
    return json{{dataMarker, base64Encode(bytes)}};
}

std::optional<std::vector<std::uint8_t>> ZembUserDefaults::dataFromValue(const json& value) {
    if (!value.is_object() || !value.contains(dataMarker))
        return std::nullopt;
    const json& text = value[dataMarker];
    if (!text.is_string())
        return std::nullopt;
    return base64Decode(text.get<std::string>());
}

std::optional<std::vector<std::string>> ZembUserDefaults::stringArray(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const json& item : *stored) {
        // One element of another type refuses the whole array, so a caller never gets a shortened
        // list. An empty array gives an empty list, which differs from nothing.
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<json> ZembUserDefaults::dictionary(std::string_view key) const {
    auto stored = value(key);
    if (!stored || !stored->is_object() || stored->contains(dataMarker))
        return std::nullopt;
    return stored;
}

bool ZembUserDefaults::set(std::string_view key, std::string_view value) {
    return store(key, json(value));
}
bool ZembUserDefaults::set(std::string_view key, bool value) {
    return store(key, json(value));
}
bool ZembUserDefaults::set(std::string_view key, double value) {
    return store(key, json(value));
}
bool ZembUserDefaults::set(std::string_view key, const std::vector<std::uint8_t>& value) {
    return store(key, dataValue(value));
}
bool ZembUserDefaults::set(std::string_view key, const std::vector<std::string>& value) {
    return store(key, json(value));
}
bool ZembUserDefaults::setDictionary(std::string_view key, const json& object) {
    return store(key, object);
}
bool ZembUserDefaults::remove(std::string_view key) {
    // A null value is how store() is told to erase. Removing a key that is absent still writes the
    // file.
    return store(key, json());
}

// If the write throws, the exception reaches the caller and values_ is unchanged, because the new
// object is moved in only after the file is written.
bool ZembUserDefaults::store(std::string_view key, json value) {
    // Carries the size out of the locked block for the message. Success returns from inside the
    // block, so the code after it runs only for a refusal.
    std::size_t refusedSize = 0;
    {
        // The lock covers the write too, so two threads' files never interleave; the
        // write is a small file and happens only when a preference changes.
        std::lock_guard lock(mutex_);
        json updated = values_;
        if (value.is_null()) {
            updated.erase(std::string(key));
        } else {
            updated[std::string(key)] = std::move(value);
        }
        // Pretty for people while it fits; a file that was read at the limit in a compact
        // form is written compact, so whatever reads can still be changed.
        std::string text = ZembJSON::pretty(updated) + "\n";
        if (text.size() > maximumFileSize)
            text = ZembJSON::compact(updated) + "\n";
        // The same bound as in load(), which sets aside only what is larger, so a file written
        // here is accepted at the next start. The newline counts: 1048575 bytes of compact text
        // just fit, one more is refused.
        if (text.size() <= maximumFileSize) {
            ZembAtomicFile::write(file_, text, {.fileMode = 0600, .directoryMode = std::nullopt});
            values_ = std::move(updated);
            return true;
        }
        refusedSize = text.size();
    }
    // Told outside the lock: the logger may read preferences of its own.
    ZembAppLogger::shared(ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor"))
        ->warn("The preference " + std::string(key) + " was not stored: the preferences would take " +
                   std::to_string(refusedSize) + " bytes, more than the " + std::to_string(maximumFileSize) +
                   " a preferences file may hold",
               "preferences");
    return false;
}
