#pragma once

#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// What the probe's command groups share: a wrong call, one JSON object per output line (whole
// lines even from several threads), and the dispatch of a group's words.

struct ZembKitDevUsageError {
    std::string message;
};

inline void zembKitDevPrint(const nlohmann::json& line) {
    static std::mutex outputMutex;
    std::lock_guard lock(outputMutex);
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
}

template <class T>
nlohmann::json zembKitDevOrNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Runs the command named by the first word with the rest; a wrong call prints the message and
// the usage text and gives 2.
inline int zembKitDevRunGroup(
    const std::vector<std::string>& arguments, const char* usageText,
    const std::map<std::string, std::function<int(const std::vector<std::string>&)>>& commands) {
    try {
        if (arguments.empty())
            throw ZembKitDevUsageError{"missing group"};
        const auto command = commands.find(arguments.front());
        if (command == commands.end())
            throw ZembKitDevUsageError{"unknown group " + arguments.front()};
        return command->second(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    } catch (const ZembKitDevUsageError& error) {
        std::cerr << "zembkit-dev: " << error.message << "\n" << usageText;
        return 2;
    }
}
