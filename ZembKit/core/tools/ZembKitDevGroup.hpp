#pragma once

#include <algorithm>
#include <charconv>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "ZembKit/core/Support/ZembJSON.hpp"

// What the probe's command groups share: a wrong call, one JSON object per output line (whole
// lines even from several threads), and the dispatch of a group's words.

struct ZembKitDevUsageError {
    std::string message;
    bool help = false;  // asked for the usage: it goes to standard output, and the call succeeds
};

inline void zembKitDevPrint(const nlohmann::json& line) {
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

// JSON the probe reads, with the kit's nesting limit (refused before anything deep is built),
// or why it is refused.
inline std::optional<nlohmann::json> zembKitDevParseJSON(std::string_view text, std::string& why) {
    std::optional<nlohmann::json> parsed = ZembJSON::parse(text);
    if (!parsed)
        why = ZembJSON::nestsDeeperThan(text, ZembJSON::maximumDepth)
                  ? "JSON nests deeper than " + std::to_string(ZembJSON::maximumDepth) + " levels"
                  : "not JSON";
    return parsed;
}

// Positional words, "--name value" options and "--flag" switches, in any order; a lone "--" is
// positional.
struct ZembKitDevArguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;
    std::set<std::string> flags;

    bool has(const std::string& flag) const { return flags.contains(flag); }

    std::optional<std::string> value(const std::string& name) const {
        const auto found = named.find(name);
        return found == named.end() ? std::nullopt : std::optional<std::string>(found->second);
    }

    // Locale-free, the whole text or a usage error.
    template <class Number>
    std::optional<Number> number(const std::string& name) const {
        const auto text = value(name);
        if (!text)
            return std::nullopt;
        Number parsed{};
        const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), parsed);
        if (text->empty() || error != std::errc() || end != text->data() + text->size())
            throw ZembKitDevUsageError{"--" + name + (std::is_integral_v<Number> ? " takes a whole number" : " takes a number")};
        return parsed;
    }

    void expect(std::size_t count) const {
        if (positional.size() != count)
            throw ZembKitDevUsageError{"wrong number of arguments"};
    }
};

inline ZembKitDevArguments zembKitDevParse(const std::vector<std::string>& arguments,
                                           const std::set<std::string>& valueOptions,
                                           const std::set<std::string>& flagOptions = {}) {
    ZembKitDevArguments parsed;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (!argument.starts_with("--") || argument == "--") {
            parsed.positional.push_back(argument);
            continue;
        }
        const std::string name = argument.substr(2);
        if (name == "help" && !flagOptions.contains(name) && !valueOptions.contains(name))
            throw ZembKitDevUsageError{"", true};
        if (flagOptions.contains(name)) {
            parsed.flags.insert(name);
        } else if (valueOptions.contains(name)) {
            if (index + 1 >= arguments.size())
                throw ZembKitDevUsageError{"missing value for " + argument};
            parsed.named[name] = arguments[++index];
        } else {
            throw ZembKitDevUsageError{"unknown option " + argument};
        }
    }
    return parsed;
}

// The command word that opens a group's arguments; "--help" or "-h" in its place asks for
// the usage, as in every other place.
inline const std::string& zembKitDevCommandWord(const std::vector<std::string>& arguments,
                                                const char* missing) {
    if (arguments.empty())
        throw ZembKitDevUsageError{missing};
    if (arguments.front() == "--help" || arguments.front() == "-h")
        throw ZembKitDevUsageError{"", true};
    return arguments.front();
}

template <class T>
nlohmann::json zembKitDevOrNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Runs the command named by the first word with the rest; a wrong call prints the message and
// the usage text and gives 2. Asked for help, the usage text goes to standard output.
inline int zembKitDevRunGroup(
    const std::vector<std::string>& arguments, const char* usageText,
    const std::map<std::string, std::function<int(const std::vector<std::string>&)>>& commands) {
    try {
        if (arguments.empty())
            throw ZembKitDevUsageError{"missing group"};
        if (arguments.front() == "--help" || arguments.front() == "-h" || arguments.front() == "help")
            throw ZembKitDevUsageError{"", true};
        const auto command = commands.find(arguments.front());
        if (command == commands.end())
            throw ZembKitDevUsageError{"unknown group " + arguments.front()};
        return command->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    } catch (const ZembKitDevUsageError& error) {
        if (error.help) {
            std::cout << usageText << std::flush;
            return 0;
        }
        std::cerr << "zembkit-dev: " << error.message << "\n" << usageText;
        return 2;
    }
}
