#include "ZembKit/core/Services/ZembLaunchAtLogin.hpp"

#include <system_error>
#include <vector>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"

namespace fs = std::filesystem;

namespace {

bool hasControlCharacter(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

// Escapes of the desktop entry string type: applied after the Exec quoting, so a
// backslash written by the quoting is doubled here.
std::string escapeString(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// One Exec argument: always quoted, with the characters the quoting reserves escaped
// and "%" doubled so no part of the path reads as a field code.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : escapeString(quoted)) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

std::string_view trimmed(std::string_view text) {
    const std::string_view blanks = " \t\r";
    std::size_t start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    std::size_t end = text.find_last_not_of(blanks);
    return text.substr(start, end - start + 1);
}

struct EntryLine {
    std::string_view key;  // with its locale, as in "Comment[tr]"
    std::string_view value;
};

// Calls `visit` with each key line of the text's main group ([Desktop Entry]); true when
// the text has that group.
template <typename Visit>
bool forEachMainGroupLine(std::string_view text, Visit visit) {
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        std::string_view line = trimmed(text.substr(0, newline));
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        std::size_t equals = line.find('=');
        if (inMainGroup && equals != std::string_view::npos)
            visit(EntryLine{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))});
    }
    return sawMainGroup;
}

// Whether the text is a desktop entry whose main group does not set Hidden=true.
bool isVisibleDesktopEntry(std::string_view text) {
    bool hidden = false;
    const bool isEntry = forEachMainGroupLine(text, [&](const EntryLine& line) {
        hidden = hidden || (line.key == "Hidden" && line.value == "true");
    });
    return isEntry && !hidden;
}

// The keys that say what the application is, with or without a locale.
bool isIdentityKey(std::string_view key) {
    const std::string_view base = key.substr(0, key.find('['));
    return base == "Name" || base == "GenericName" || base == "Comment" || base == "Icon";
}

std::optional<fs::path> entryPathFor(const std::string& identifier) {
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string::npos || hasControlCharacter(identifier))
        return std::nullopt;
    return ZembPaths::configDirectory() / "autostart" / (identifier + ".desktop");
}

// The entries earlier builds wrote under the bundle's former identifiers.
std::vector<fs::path> formerEntryPaths() {
    std::vector<fs::path> paths;
    for (const std::string& former : ZembBundle::main().formerIdentifiers)
        if (auto path = entryPathFor(former))
            paths.push_back(*path);
    return paths;
}

bool startsAtLogin(const fs::path& entry) {
    try {
        auto contents = ZembAtomicFile::read(entry);
        return contents && isVisibleDesktopEntry(*contents);
    } catch (const std::exception&) {
        return false;
    }
}

// Removes the former entries (a link itself, never its target); false when one stays.
bool removeFormerEntries() {
    bool removed = true;
    for (const fs::path& former : formerEntryPaths()) {
        std::error_code error;
        fs::remove(former, error);
        removed = removed && !error;
    }
    return removed;
}

}  // namespace

namespace ZembLaunchAtLogin {

std::optional<fs::path> entryPath() {
    return entryPathFor(ZembBundle::main().identifier);
}

std::optional<std::string> desktopEntry(const fs::path& executable, std::string_view name,
                                        std::string_view applicationEntry) {
    const std::string& path = executable.native();
    if (!executable.is_absolute() || hasControlCharacter(path))
        return std::nullopt;
    // Values are copied as the application's entry escapes them: one line each.
    std::string identity;
    bool hasName = false;
    forEachMainGroupLine(applicationEntry, [&](const EntryLine& line) {
        if (!isIdentityKey(line.key) || hasControlCharacter(line.value))
            return;
        hasName = hasName || line.key == "Name";
        identity += std::string(line.key) + "=" + std::string(line.value) + "\n";
    });
    std::string text = "[Desktop Entry]\nType=Application\n";
    if (!hasName) {
        std::string safeName;
        for (char c : name)
            safeName += hasControlCharacter(std::string_view(&c, 1)) ? ' ' : c;
        text += "Name=" + escapeString(safeName) + "\n";
    }
    text += identity;
    text += "Exec=" + execArgument(path) + "\n";
    return text;
}

bool isEnabled() {
    auto path = entryPath();
    if (!path)
        return false;
    if (startsAtLogin(*path))
        return true;
    for (const fs::path& former : formerEntryPaths())
        if (startsAtLogin(former))
            return true;
    return false;
}

bool setEnabled(bool enabled) {
    return setEnabled(enabled, {});
}

bool setEnabled(bool enabled, std::string_view applicationEntry) {
    auto path = entryPath();
    if (!path)
        return false;
    if (!enabled) {
        std::error_code error;
        fs::remove(*path, error);
        return removeFormerEntries() && !error;
    }
    try {
        auto text = desktopEntry(ZembPaths::executablePath(), ZembBundle::main().name, applicationEntry);
        if (!text)
            return false;
        ZembAtomicFile::write(*path, *text);
    } catch (const std::exception&) {
        return false;
    }
    // The current entry starts the program now; a former one left behind would start it twice.
    return removeFormerEntries();
}

}  // namespace ZembLaunchAtLogin
