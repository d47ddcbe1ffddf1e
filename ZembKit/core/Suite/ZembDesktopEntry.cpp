/*
 * Finds an application's desktop entry, reads its Exec line and starts that program directly, with
 * no shell in between. Control runs inward from launch: commandLine takes the value from
 * execValue, has splitExec cut it into arguments, then settles where the program is. Two layers of
 * quoting are undone in that order, first the file's escapes and then the Exec quotes, because the
 * second reads backslashes the first leaves behind. No state is kept between calls, so an entry
 * changed on disk counts at the next launch.
 */
#include "ZembKit/core/Suite/ZembDesktopEntry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Process/ZembBinaryLocator.hpp"
#include "ZembKit/core/Process/ZembDetachedLaunch.hpp"

namespace fs = std::filesystem;

namespace {

// lstat looks at the link itself, so a symlink counts as an entry even when its target is gone,
// and locate stops there.
bool hasEntry(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<fs::path> dataDirectories() {
    std::string value;
    if (const char* set = std::getenv("XDG_DATA_DIRS"); set != nullptr && *set != '\0')
        value = set;
    else
        value = "/usr/local/share:/usr/share";
    std::vector<fs::path> folders;
    std::string_view pieces(value);
    while (!pieces.empty()) {
        // "/a::b:/c" yields the pieces "/a", "", "b" and "/c", of which "/a" and "/c" are kept. On
        // the last piece colon is npos, so substr takes the rest and the loop ends.
        const std::size_t colon = pieces.find(':');
        const std::string_view piece = pieces.substr(0, colon);
        pieces = colon == std::string_view::npos ? std::string_view() : pieces.substr(colon + 1);
        // A relative folder would let the current directory choose what runs.
        if (!piece.empty() && piece.front() == '/')
            folders.emplace_back(piece);
    }
    return folders;
}

// Returns a view into the caller's text, valid only as long as that text is. Cutting a trailing
// carriage return lets files with CRLF line ends read the same.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Works in one pass, so the result of one escape never starts another: a doubled backslash
// followed by s gives a backslash and an s, not a space. A lone backslash at the very end is kept.
std::string unescapedValue(std::string_view raw) {
    std::string out;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '\\' || at + 1 == raw.size()) {
            out += raw[at];
            continue;
        }
        switch (raw[++at]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            // Other escapes belong to the Exec quoting, which splitExec undoes.
            default:
                out += '\\';
                out += raw[at];
        }
    }
    return out;
}

}  // namespace

namespace ZembDesktopEntry {

std::optional<fs::path> locate(std::string_view desktopId) {
    const std::string file = std::string(desktopId) + ".desktop";
    // A slash in the id would lead out of the applications folder.
    if (desktopId.empty() || file.find('/') != std::string::npos)
        return std::nullopt;
    std::vector<fs::path> folders{ZembPaths::applicationSupportDirectory()};
    for (auto& folder : dataDirectories())
        folders.push_back(std::move(folder));
    for (const auto& folder : folders) {
        fs::path candidate = folder / "applications" / file;
        if (hasEntry(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Example: prog "a b" %U --x=%f "" gives four arguments: prog, a b, --x= and an empty one. %U
// alone leaves nothing behind, while the pair of quotes does.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;     // something (even "") was written for this argument
    bool onlyFieldCodes = true;  // so far nothing but dropped field codes
    bool quoted = false;
    auto finish = [&] {
        if (inArgument && !(onlyFieldCodes && current.empty()))
            arguments.push_back(current);
        current.clear();
        inArgument = false;
        onlyFieldCodes = true;
    };
    for (std::size_t at = 0; at < exec.size(); ++at) {
        const char c = exec[at];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && at + 1 < exec.size() &&
                       std::string_view("\"`$\\").find(exec[at + 1]) != std::string_view::npos) {
                // Inside quotes a backslash covers only the quote, backtick, dollar and backslash;
                // before another character it stays in the text.
                current += exec[++at];
            } else if (c == '%' && at + 1 < exec.size()) {
                if (exec[++at] == '%')
                    current += '%';
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"') {
            quoted = true;
            inArgument = true;
            onlyFieldCodes = false;  // "" is a deliberate empty argument
        } else if (c == '%' && at + 1 < exec.size()) {
            inArgument = true;
            if (exec[++at] == '%') {
                current += '%';
                onlyFieldCodes = false;
            }
            // Every other code is dropped: nothing of ours fills in files, URLs or icons.
        } else {
            current += c;
            inArgument = true;
            onlyFieldCodes = false;
        }
    }
    if (quoted)
        return std::nullopt;
    finish();
    if (arguments.empty() || arguments.front().empty())
        return std::nullopt;
    return arguments;
}

std::optional<std::string> execValue(const fs::path& entry) {
    std::ifstream in(entry);
    if (!in)
        return std::nullopt;
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const std::string_view text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            // Other groups may hold an Exec of their own, so leaving the main group switches
            // matching off. The first match wins, and a localized key such as Exec[de] is not one.
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const std::size_t equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        if (trimmed(text.substr(0, equals)) == "Exec")
            return unescapedValue(trimmed(text.substr(equals + 1)));
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> commandLine(const fs::path& entry) {
    const auto exec = execValue(entry);
    if (!exec)
        return std::nullopt;
    auto arguments = splitExec(*exec);
    if (!arguments)
        return std::nullopt;
    std::string& program = arguments->front();
    // A slash marks a path, which must be absolute, since bin/tool would depend on the current
    // directory. A bare name goes to the locator instead.
    if (program.find('/') != std::string::npos) {
        struct stat info {};
        if (program.front() != '/' || ::stat(program.c_str(), &info) != 0 || S_ISDIR(info.st_mode) ||
            ::access(program.c_str(), X_OK) != 0)
            return std::nullopt;
    } else {
        const auto found = ZembBinaryLocator::locate(program, std::nullopt, {});
        if (!found)
            return std::nullopt;
        program = found->string();
    }
    return arguments;
}

bool launch(const fs::path& entry) {
    const auto arguments = commandLine(entry);
    if (!arguments)
        return false;
    return zembLaunchDetached(*arguments);
}

}  // namespace ZembDesktopEntry
