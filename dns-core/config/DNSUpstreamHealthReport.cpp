#include "dns-core/config/DNSUpstreamHealthReport.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace {

// The program name of an earlier release's writer, which recorded no start time.
constexpr std::string_view applicationProgram = "zembdns-app";

std::filesystem::path procFile(pid_t pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

// The program a process runs; a program replaced since it started (an upgrade) still counts.
std::string programName(pid_t pid) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(procFile(pid, "exe"), error).filename().string();
    constexpr std::string_view replaced = " (deleted)";
    if (target.ends_with(replaced))
        target.resize(target.size() - replaced.size());
    return error ? std::string() : target;
}

std::int32_t processID(const nlohmann::json& value) {
    constexpr std::uint64_t largest = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned() && value.get<std::uint64_t>() >= 1 && value.get<std::uint64_t>() <= largest)
        return static_cast<std::int32_t>(value.get<std::uint64_t>());
    if (value.is_number_integer() && !value.is_number_unsigned() && value.get<std::int64_t>() >= 1 &&
        value.get<std::int64_t>() <= static_cast<std::int64_t>(largest))
        return static_cast<std::int32_t>(value.get<std::int64_t>());
    throw std::out_of_range("pid is no process id: " + value.dump());
}

}  // namespace

void DNSUpstreamHealthReport::stampWithThisProcess() {
    pid = static_cast<std::int32_t>(::getpid());
    started = processStartTime(::getpid());
}

bool DNSUpstreamHealthReport::writerRuns() const {
    if (pid <= 0)
        return false;
    if (started)
        return processStartTime(pid) == started;
    return programName(pid) == applicationProgram;
}

std::optional<std::uint64_t> DNSUpstreamHealthReport::processStartTime(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    std::ifstream file(procFile(pid, "stat"));
    std::string text;
    if (!file || !std::getline(file, text))
        return std::nullopt;
    // "pid (name) state ppid …": the name may hold blanks and parentheses, so the fields
    // are counted from the last ")", after which the state is field 3.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number != 22)
            continue;
        std::uint64_t ticks = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
        if (error != std::errc() || end != field.data() + field.size())
            return std::nullopt;
        return ticks;
    }
    return std::nullopt;
}

void to_json(nlohmann::json& json, const DNSUpstreamHealthReport& report) {
    json = nlohmann::json{
        {"failing", report.failing},
        {"known", report.known || report.failing},
        {"reason", report.reason},
        {"pid", report.pid},
    };
    if (report.started)
        json["started"] = *report.started;
}

void from_json(const nlohmann::json& json, DNSUpstreamHealthReport& report) {
    const bool failing = json.at("failing").get<bool>();
    const auto known = json.find("known");
    const auto started = json.find("started");
    DNSUpstreamHealthReport decoded{
        .failing = failing,
        .known = failing || (known != json.end() && known->get<bool>()),
        .reason = json.at("reason").get<std::string>(),
        .pid = processID(json.at("pid")),
        .started = started != json.end() ? std::optional(started->get<std::uint64_t>()) : std::nullopt,
    };
    report = std::move(decoded);
}
