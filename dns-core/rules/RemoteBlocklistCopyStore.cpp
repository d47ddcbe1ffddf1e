#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

#include <regex>
#include <stdexcept>
#include <system_error>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Support/ZembISO8601.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"
#include "dns-core/rules/BlocklistRuleSyntax.hpp"

namespace {

constexpr std::string_view marker = "# ZembDNS copy of a downloaded blocklist";
constexpr std::string_view fetchedPrefix = "# fetched ";

void appendRules(std::string& text, const DomainNameSet& names, std::string_view before, std::string_view after) {
    for (std::string_view name : names) {
        text += before;
        text += name;
        text += after;
        text += '\n';
    }
}

std::string_view nextLine(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

RemoteBlocklistCopyStore::RemoteBlocklistCopyStore(std::filesystem::path dataDirectory)
    : folder_(std::move(dataDirectory) / "remote-lists") {}

std::optional<std::filesystem::path> RemoteBlocklistCopyStore::fileFor(std::string_view id) const {
    const auto canonical = zembCanonicalUUID(id);
    if (!canonical)
        return std::nullopt;
    return folder_ / (*canonical + ".rules");
}

std::string RemoteBlocklistCopyStore::encode(const ParsedBlocklistRules& rules, TimePoint fetchedAt) {
    std::string text;
    text.reserve(64 + static_cast<std::size_t>(rules.totalRuleCount()) * 24);
    text += marker;
    text += '\n';
    text += fetchedPrefix;
    text += ZembISO8601::format(fetchedAt);
    text += '\n';
    appendRules(text, rules.exactBlocks, "=", "");
    appendRules(text, rules.suffixBlocks, "||", "^");
    appendRules(text, rules.exactAllows, "@@=", "");
    appendRules(text, rules.suffixAllows, "@@||", "^");
    return text;
}

std::optional<RemoteBlocklistCopyStore::Copy> RemoteBlocklistCopyStore::decode(std::string_view text) {
    if (nextLine(text) != marker)
        return std::nullopt;
    const std::string_view fetchedLine = nextLine(text);
    if (!fetchedLine.starts_with(fetchedPrefix))
        return std::nullopt;
    const auto fetchedAt = ZembISO8601::parse(fetchedLine.substr(fetchedPrefix.size()));
    if (!fetchedAt)
        return std::nullopt;
    Copy copy{.rules = BlocklistRuleSyntax::parseRules(text), .fetchedAt = *fetchedAt};
    copy.rules.ignoredLineCount = 0;  // counted when downloaded; the copy holds rules only
    return copy;
}

void RemoteBlocklistCopyStore::save(std::string_view id, const ParsedBlocklistRules& rules, TimePoint fetchedAt) const {
    const auto file = fileFor(id);
    if (!file)
        throw std::invalid_argument("not a list id: " + std::string(id));
    // A name only a copy's temporary file has; one writer per id (the caller's promise), so
    // one left by a save killed midway is that writer's own and goes first.
    const std::string partial = "." + file->filename().string() + ".partial";
    std::error_code ignored;
    std::filesystem::remove(file->parent_path() / partial, ignored);
    // Rules of a paid or private list are the user's own: the owner alone reads them.
    ZembAtomicFile::write(*file, encode(rules, fetchedAt),
                          {.fileMode = 0600, .directoryMode = 0700, .temporaryName = partial});
}

std::optional<RemoteBlocklistCopyStore::Copy> RemoteBlocklistCopyStore::load(std::string_view id) const {
    const auto file = fileFor(id);
    if (!file)
        return std::nullopt;
    const auto text = ZembAtomicFile::readPlainFile(*file, maximumFileSize, true);
    if (!text)
        return std::nullopt;
    return decode(*text);
}

void RemoteBlocklistCopyStore::remove(std::string_view id) const noexcept {
    const auto file = fileFor(id);
    if (!file)
        return;
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
}

void RemoteBlocklistCopyStore::sweepAbandonedTemporaryFiles() const noexcept {
    // The name save() gives a copy's temporary file, and nothing else.
    static const std::regex temporary(R"(\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\.rules\.partial)");
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        if (!std::regex_match(it->path().filename().string(), temporary))
            continue;
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(it->path(), ignored);
    }
}
