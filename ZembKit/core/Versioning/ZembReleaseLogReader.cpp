/*
 * Turns a file of JSON lines into a list of records, dropping what it cannot use instead of
 * reporting it. load does the reading, decoding, filtering and reversing; the loadBundled
 * overloads only locate the file and pass it on.
 */
#include "ZembKit/core/Versioning/ZembReleaseLogReader.hpp"

#include <algorithm>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace ZembReleaseLogReader {

std::vector<ZembReleaseLogRecord> load(const std::filesystem::path& file,
                                       std::optional<std::string_view> app) {
    std::vector<ZembReleaseLogRecord> records;
    std::optional<std::string> text;
    try {
        text = ZembAtomicFile::read(file);
    } catch (const ZembFileError&) {
        return records;
    }
    // Invalid UTF-8 anywhere rejects the whole file, whereas a line of bad JSON costs only itself.
    if (!text || text->empty() || !ZembUTF8::isValid(*text))
        return records;
    std::optional<std::string> wanted;
    if (app)
        wanted = ZembUnicode::lowercased(*app);

    std::string_view remaining = *text;
    while (!remaining.empty()) {
        std::size_t end = remaining.find('\n');
        std::string_view line = remaining.substr(0, end);
        // A last line without a newline is still read, since substr accepts npos as a length. The
        // npos case must then empty the view: npos + 1 wraps to 0, which would yield the same line
        // forever.
        remaining = end == std::string_view::npos ? std::string_view() : remaining.substr(end + 1);
        if (line.empty())
            continue;
        // A trailing carriage return is white space to the JSON parser, so CRLF files read too.
        auto json = ZembJSON::parse(line);
        if (!json)
            continue;
        ZembReleaseLogRecord record;
        try {
            // Text that parsed as JSON may still not have the shape of a record, so the conversion
            // needs its own catch.
            record = json->get<ZembReleaseLogRecord>();
        } catch (const nlohmann::json::exception&) {
            continue;
        }
        if (wanted && ZembUnicode::lowercased(record.app) != *wanted)
            continue;
        records.push_back(std::move(record));
    }
    // Order comes from line position alone; no date is compared, so new records belong at the end
    // of the file.
    std::reverse(records.begin(), records.end());
    return records;
}

std::vector<ZembReleaseLogRecord> loadBundled(std::optional<std::string_view> app,
                                              const std::optional<std::filesystem::path>& resourceDirectory) {
    if (!resourceDirectory)
        return {};
    std::filesystem::path file = *resourceDirectory / "release-log.jsonl";
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(file, error))
        return {};
    return load(file, app);
}

std::vector<ZembReleaseLogRecord> loadBundled(std::optional<std::string_view> app) {
    return loadBundled(app, ZembPaths::resourceDirectory("ZembKit"));
}

}  // namespace ZembReleaseLogReader
