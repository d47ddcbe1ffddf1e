// A stored list copy must give back what was downloaded: any list text, parsed, written
// and read again, is the same rule set, and the copy is written the same way again. Any
// text taken for a stored file is either refused or read as the list grammar reads its
// lines, and is written back byte for byte (the previous release's form: to the same
// rules, in the current form). A copy of the current form cut at any line's end is
// refused, whatever it holds; one under the previous release's header (which cannot
// show a cut) reads with fewer rules, never with another one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "dns-core/rules/BlocklistRuleSyntax.hpp"
#include "dns-core/rules/RemoteBlocklistCopyStore.hpp"

namespace {

using Copy = RemoteBlocklistCopyStore::Copy;

void require(bool condition) {
    if (!condition)
        std::abort();
}

bool sameRules(const ParsedBlocklistRules& lhs, const ParsedBlocklistRules& rhs) {
    return lhs.exactBlocks == rhs.exactBlocks && lhs.suffixBlocks == rhs.suffixBlocks &&
           lhs.exactAllows == rhs.exactAllows && lhs.suffixAllows == rhs.suffixAllows;
}

bool contains(const DomainNameSet& whole, const DomainNameSet& part) {
    for (std::string_view name : part) {
        if (!whole.contains(name))
            return false;
    }
    return true;
}

bool holds(const ParsedBlocklistRules& whole, const ParsedBlocklistRules& part) {
    return contains(whole.exactBlocks, part.exactBlocks) && contains(whole.suffixBlocks, part.suffixBlocks) &&
           contains(whole.exactAllows, part.exactAllows) && contains(whole.suffixAllows, part.suffixAllows);
}

// A fetch time from the text, between the years 1716 and 2223: whole seconds, as saved.
RemoteBlocklistCopyStore::TimePoint fetchTimeFor(std::string_view text) {
    const auto seconds = static_cast<std::int64_t>(std::hash<std::string_view>{}(text) % 16'000'000'000ULL) -
                         8'000'000'000LL;
    return RemoteBlocklistCopyStore::TimePoint(std::chrono::seconds(seconds));
}

// What the reader takes for a stored file.
void checkStoredText(std::string_view text) {
    const auto copy = RemoteBlocklistCopyStore::decode(text);
    if (!copy)
        return;
    // Header and closing lines are comments to the grammar: it reads the same rules.
    require(sameRules(BlocklistRuleSyntax::parseRules(text), copy->rules));
    const std::string again = RemoteBlocklistCopyStore::encode(copy->rules, copy->fetchedAt);
    if (!copy->previousForm) {
        require(again == text);
    } else {
        const auto rewritten = RemoteBlocklistCopyStore::decode(again);
        require(rewritten && !rewritten->previousForm && sameRules(rewritten->rules, copy->rules) &&
                rewritten->fetchedAt == copy->fetchedAt);
    }
    for (std::size_t end = text.find('\n'); end != std::string_view::npos && end + 1 < text.size();
         end = text.find('\n', end + 1)) {
        const auto cut = RemoteBlocklistCopyStore::decode(text.substr(0, end + 1));
        if (!copy->previousForm)
            require(!cut);
        else
            require(!cut || (cut->previousForm && holds(copy->rules, cut->rules)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // A download: parsed, written, read back.
    const ParsedBlocklistRules downloaded = BlocklistRuleSyntax::parseRules(text);
    const auto fetchedAt = fetchTimeFor(text);
    const std::string written = RemoteBlocklistCopyStore::encode(downloaded, fetchedAt);
    std::string problem;
    const auto read = RemoteBlocklistCopyStore::decode(written, problem);
    require(read.has_value());
    require(!read->previousForm && read->fetchedAt == fetchedAt && sameRules(read->rules, downloaded));
    require(RemoteBlocklistCopyStore::encode(read->rules, read->fetchedAt) == written);
    checkStoredText(written);

    // The text as a stored file, whole, under the current header and under the previous
    // release's header (its marker, and the fetch line as both write it).
    const std::size_t headerEnd = written.find('\n', written.find('\n') + 1) + 1;
    const std::string_view fetchLine = std::string_view(written).substr(written.find('\n') + 1,
                                                                        headerEnd - written.find('\n') - 1);
    // What the previous release wrote for the download reads as it, and is written again
    // as the current copy.
    const std::string previousRelease = "# ZembDNS copy of a downloaded blocklist\n" + std::string(fetchLine) +
                                        written.substr(headerEnd, written.rfind("# end ") - headerEnd);
    const auto previous = RemoteBlocklistCopyStore::decode(previousRelease);
    require(previous && previous->previousForm && sameRules(previous->rules, downloaded) &&
            RemoteBlocklistCopyStore::encode(previous->rules, previous->fetchedAt) == written);
    checkStoredText(previousRelease);

    checkStoredText(text);
    checkStoredText(written.substr(0, headerEnd) + std::string(text));
    checkStoredText("# ZembDNS copy of a downloaded blocklist\n" + std::string(fetchLine) + std::string(text));
    return 0;
}
