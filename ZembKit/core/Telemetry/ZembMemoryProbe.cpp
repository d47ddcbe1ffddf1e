/*
 * Gathers memory, swap, pressure and mounted sparse bundle figures from files beneath the folders
 * named in Sources. kernelMemoryAndSwap parses meminfo, then consults the swap table, the block
 * devices and the pressure file. mountedVidoREVSparseDisks lists bundles in the pool folders and
 * matches each by name to a mounted volume. Sources that cannot be read lead to zeros, a "normal"
 * level or an "encrypted" answer instead of an error, so callers get figures in every such case.
 */
#include "ZembKit/core/Telemetry/ZembMemoryProbe.hpp"

#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembJSON.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace fs = std::filesystem;

namespace {

// Reads to the end of the stream without asking for a size first, as files under /proc commonly
// report a size of 0.
std::optional<std::string> readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    // Only the input stream is tested. Copying an empty file sets the fail state on contents, yet
    // an empty file is a valid result and returns an empty text.
    if (file.bad())
        return std::nullopt;
    return contents.str();
}

// "MemTotal:       16318352 kB" lines, in bytes.
std::map<std::string, std::int64_t> parseMeminfo(const std::string& text) {
    std::map<std::string, std::int64_t> figures;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream rest(line.substr(colon + 1));
        std::string number, unit;
        rest >> number >> unit;
        std::int64_t value = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
        // The whole word must be a number: "12x" stops before the x and the line is skipped.
        // Negative figures are dropped too, which later arithmetic relies on.
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || value < 0)
            continue;
        // 16318352 kB becomes 16318352 * 1024 = 16709992448 bytes. A line without a unit, such as
        // a count of pages, keeps its number.
        const std::int64_t scale = unit == "kB" ? 1024 : 1;
        // Checked by division before multiplying, because signed overflow is undefined behaviour.
        if (value > std::numeric_limits<std::int64_t>::max() / scale)
            continue;
        figures[line.substr(0, colon)] = value * scale;
    }
    return figures;
}

// /proc/swaps writes a space in a path as "\040".
std::string unescapeOctal(const std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Three octal digits must follow the backslash; a shorter tail such as "\04" at the end is
        // copied as it stands.
        if (text[i] == '\\' && i + 3 < text.size() &&
            std::all_of(text.begin() + i + 1, text.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, the space character.
            plain.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            // Skips the three digits; the loop's own step then passes the backslash.
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

// "dm-0" and "dm-12" pass; "dm-" is too short and "dm-root" is not numeric.
bool isDeviceMapperNode(const std::string& name) {
    return name.size() > 3 && name.starts_with("dm-") &&
           std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether every active swap device is a dm-crypt mapping; a source that cannot be read
// counts as encrypted, as a failed swap query does.
bool swapIsEncrypted(const fs::path& proc, const fs::path& sys) {
    const auto swaps = readText(proc / "swaps");
    if (!swaps)
        return true;
    std::istringstream lines(*swaps);
    std::string line;
    std::getline(lines, line);  // the column headings
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string escaped;
        if (!(columns >> escaped))
            continue;
        const fs::path device(unescapeOctal(escaped));
        std::string node = device.filename().string();
        // A device appears either as a dm node, whose name is used directly, or by its name under
        // /dev/mapper, which has to be looked up.
        if (!isDeviceMapperNode(node)) {
            if (device.parent_path() != "/dev/mapper")
                return false;  // a plain partition or a swap file
            // A named mapping: find its dm node by the name the kernel gives it.
            node.clear();
            std::error_code error;
            // With the error code, a missing block folder yields an empty loop instead of an
            // exception, and node stays empty.
            for (const auto& entry : fs::directory_iterator(sys / "block", error)) {
                const std::string candidate = entry.path().filename().string();
                const auto name = isDeviceMapperNode(candidate) ? readText(entry.path() / "dm" / "name") : std::nullopt;
                // Trimmed because the kernel ends the name with a newline, which would defeat the
                // comparison.
                if (name && ZembUnicode::trimmingWhitespaceAndNewlines(*name) == device.filename().string())
                    node = candidate;
            }
            if (node.empty())
                return true;
        }
        const auto uuid = readText(sys / "block" / node / "dm" / "uuid");
        if (!uuid)
            return true;
        // dm-crypt mappings carry a uuid starting with "CRYPT-". A single device without it
        // settles the answer for all swap.
        if (!uuid->starts_with("CRYPT-"))
            return false;
    }
    // Also reached when the table lists no device at all, so a system without active swap reports
    // encrypted.
    return true;
}

// "some avg10=0.00 avg60=0.00 avg300=0.00 total=0": the avg10 figure of one line.
std::optional<double> pressureAverage(const std::string& text, std::string_view kind) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string first, field;
        fields >> first;
        if (first != kind)
            continue;
        while (fields >> field) {
            if (!field.starts_with("avg10="))
                continue;
            double value = 0;
            // The offset 6 is the length of "avg10=": for "avg10=0.42" parsing starts at the 0.
            const auto parsed = std::from_chars(field.data() + 6, field.data() + field.size(), value);
            if (parsed.ec == std::errc())
                return value;
        }
    }
    return std::nullopt;
}

// "full" is judged before "some" so that the graver level wins: full 6 with some 20 is critical,
// full 1 with some 12 is a warning. A missing line counts as 0.
std::string pressureLevel(const fs::path& proc) {
    const auto text = readText(proc / "pressure" / "memory");
    if (!text)
        return "normal";
    if (pressureAverage(*text, "full").value_or(0) >= 5)
        return "critical";
    if (pressureAverage(*text, "some").value_or(0) >= 10)
        return "warning";
    return "normal";
}

// a + b for non-negative figures, held at the largest 64-bit value.
std::int64_t held(std::int64_t a, std::int64_t b) {
    // Comparing b with the room left above a avoids overflowing in the test itself; this holds
    // only while a is not negative.
    return b > std::numeric_limits<std::int64_t>::max() - a ? std::numeric_limits<std::int64_t>::max() : a + b;
}

std::optional<std::string> userName() {
    // sysconf answers -1 when there is no fixed limit, so a buffer of 16384 bytes is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both need testing.
    // The name lies in buffer and is copied before that goes away.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_name != nullptr && *result->pw_name != '\0')
        return std::string(result->pw_name);
    if (const char* user = std::getenv("USER"); user != nullptr && *user != '\0')
        return std::string(user);
    return std::nullopt;
}

std::optional<ZembMemoryProbe::VolumeCapacity> statvfsCapacity(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    const auto bytes = [&](unsigned long long blocks) {
        // Block counts are in units of f_frsize: 1000000 blocks of 4096 bytes make 4096000000.
        const unsigned long long total = blocks * info.f_frsize;
        return static_cast<std::int64_t>(std::min<unsigned long long>(total, std::numeric_limits<std::int64_t>::max()));
    };
    // f_bavail leaves out blocks reserved for root, so those count as used once the caller
    // subtracts.
    return ZembMemoryProbe::VolumeCapacity{bytes(info.f_blocks), bytes(info.f_bavail)};
}

}  // namespace

ZembMemoryProbe::Sources ZembMemoryProbe::systemSources() {
    Sources sources;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // An unset, empty or relative XDG_CACHE_HOME falls back to ".cache" in the home folder.
    sources.cachesDirectory = cache != nullptr && fs::path(cache).is_absolute() ? fs::path(cache)
                                                                                 : ZembPaths::homeDirectory() / ".cache";
    sources.applicationSupportDirectory = ZembPaths::applicationSupportDirectory();
    // Without a user name the list stays empty and no bundle can be matched to a mount.
    if (const auto user = userName())
        sources.volumeDirectories = {fs::path("/run/media") / *user, fs::path("/media") / *user};
    sources.volumeCapacity = statvfsCapacity;
    return sources;
}

ZembMemoryProbe::ZembMemoryProbe(Sources sources) : sources_(std::move(sources)) {}

ZembKernelMemoryFigures ZembMemoryProbe::kernelMemoryAndSwap() const {
    ZembKernelMemoryFigures figures;
    const auto text = readText(sources_.procDirectory / "meminfo");
    const auto meminfo = text ? parseMeminfo(*text) : std::map<std::string, std::int64_t>{};
    const auto figure = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = meminfo.find(key);
        return found == meminfo.end() ? std::nullopt : std::optional(found->second);
    };

    figures.physicalTotalBytes = figure("MemTotal").value_or(0);
    if (const auto available = figure("MemAvailable")) {
        // The total is never negative, as parseMeminfo drops such figures, so the clamp range is
        // valid. With MemTotal missing the range is 0 to 0 and the result 0.
        figures.physicalUsedBytes = std::clamp<std::int64_t>(figures.physicalTotalBytes - *available, 0,
                                                             figures.physicalTotalBytes);
        figures.compressedBytes = figure("Zswap").value_or(0);
    }

    const auto swapTotal = figure("SwapTotal");
    const auto swapFree = figure("SwapFree");
    // Both figures are needed for a difference; otherwise the swap fields keep their initial
    // values and the encryption check is not run.
    if (swapTotal && swapFree) {
        figures.swapTotalBytes = *swapTotal;
        figures.swapUsedBytes = std::max<std::int64_t>(*swapTotal - *swapFree, 0);
        figures.swapEncrypted = swapIsEncrypted(sources_.procDirectory, sources_.sysDirectory);
    }
    figures.pressureLevel = pressureLevel(sources_.procDirectory);
    return figures;
}

std::int64_t ZembMemoryProbe::physicalTotalBytes() const {
    const auto text = readText(sources_.procDirectory / "meminfo");
    if (!text)
        return 0;
    const auto meminfo = parseMeminfo(*text);
    const auto found = meminfo.find("MemTotal");
    return found == meminfo.end() ? 0 : found->second;
}

ZembSparseDiskFigures ZembMemoryProbe::mountedVidoREVSparseDisks() const {
    std::vector<fs::path> poolFolders = {sources_.cachesDirectory / "VidoREV" / "Pools"};
    if (const auto config = readText(sources_.applicationSupportDirectory / "VidoREV" / "config.json")) {
        // Broken JSON or a value of another type leaves just the default pool folder in use.
        const auto json = ZembJSON::parse(*config);
        if (json && json->is_object() && json->contains("customPoolDirectory") &&
            (*json)["customPoolDirectory"].is_string()) {
            const std::string custom =
                ZembUnicode::trimmingWhitespaceAndNewlines((*json)["customPoolDirectory"].get<std::string>());
            if (!custom.empty())
                poolFolders.emplace_back(custom);
        }
    }

    ZembSparseDiskFigures figures;
    std::set<std::string> seen;
    for (const fs::path& folder : poolFolders) {
        // A pool folder that does not exist is an ordinary case and is passed over.
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error)
            continue;
        for (const fs::directory_entry& entry : entries) {
            const fs::path& path = entry.path();
            // Hidden entries are skipped, and the extension is compared in lower case, so
            // "Reel.SparseBundle" is accepted.
            if (path.filename().string().starts_with(".") ||
                ZembUnicode::lowercased(path.extension().string()) != ".sparsebundle")
                continue;
            const std::string name = path.stem().string();
            // The mount point is derived from the name alone, so a bundle of the same name in both
            // pools would otherwise count one volume twice.
            if (!seen.insert(name).second)
                continue;
            std::optional<fs::path> mountPoint;
            for (const fs::path& volumes : sources_.volumeDirectories) {
                // symlink_status looks at the entry itself without following a link. The first
                // folder in volumeDirectories that has the name wins.
                if (fs::exists(fs::symlink_status(volumes / name, error))) {
                    mountPoint = volumes / name;
                    break;
                }
            }
            // The capacity function may be unset, and calling an empty std::function would throw.
            if (!mountPoint || !sources_.volumeCapacity)
                continue;
            const auto capacity = sources_.volumeCapacity(*mountPoint);
            if (!capacity)
                continue;
            const std::int64_t total = capacity->totalBytes.value_or(0);
            // An unknown available figure counts as 0, so the whole volume is reported as used; an
            // unknown total is skipped below.
            const std::int64_t available = capacity->availableBytes.value_or(0);
            if (total < 1)
                continue;
            // Count, sums and names change together only after every check, so names.size() stays
            // equal to count.
            figures.count += 1;
            figures.capacityBytes = held(figures.capacityBytes, total);
            figures.usedBytes = held(figures.usedBytes, std::max<std::int64_t>(total - available, 0));
            figures.names.push_back(name);
        }
    }
    return figures;
}
