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

// The file name of the writer's program.
constexpr std::string_view applicationProgram = "zembdns-app";

std::filesystem::path procFile(pid_t pid, const char* name) {
    return std::filesystem::path("/proc") / std::to_string(pid) / name;
}

// The file name of the program a process runs; a program replaced since it started (an
// upgrade) still counts. Empty when the link cannot be read: then the process is not the
// writer, which runs as the reader's user (its link readable to the reader) and writes into
// that user's folder. Its name (comm) is no evidence: any program can set it (prctl,
// /proc/self/comm).
std::string programName(pid_t pid) {
    std::error_code error;
    std::string target = std::filesystem::read_symlink(procFile(pid, "exe"), error).filename().string();
    constexpr std::string_view replaced = " (deleted)";
    if (target.ends_with(replaced))
        target.resize(target.size() - replaced.size());
    return error ? std::string() : target;
}

struct ProcessStat {
    char state = '?';
    std::uint64_t started = 0;
};

// The state (field 3) and start time (field 22) of /proc/<pid>/stat.
std::optional<ProcessStat> processStat(pid_t pid) {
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
    ProcessStat stat;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 3) {
            if (field.size() != 1)
                return std::nullopt;
            stat.state = field.front();
        }
        if (number != 22)
            continue;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), stat.started);
        if (error != std::errc() || end != field.data() + field.size())
            return std::nullopt;
        return stat;
    }
    return std::nullopt;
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
    // Alive (a zombie has ended: its port may be another server's by now), running the
    // application's program, and, for a report that recorded one, started when its writer
    // did: a pid reused by another process, or named by a planted report, is no writer.
    const std::optional<ProcessStat> stat = processStat(pid);
    if (!stat || stat->state == 'Z' || stat->state == 'X' || stat->state == 'x')
        return false;
    if (programName(pid) != applicationProgram)
        return false;
    return !started || stat->started == *started;
}

std::optional<std::uint64_t> DNSUpstreamHealthReport::processStartTime(pid_t pid) {
    const std::optional<ProcessStat> stat = processStat(pid);
    if (!stat)
        return std::nullopt;
    return stat->started;
}

void to_json(nlohmann::json& json, const DNSUpstreamHealthReport& report) {
    json = nlohmann::json{
        {"failing", report.failing},
        {"known", report.known || report.failing},
        {"lastFailed", report.lastFailed || report.failing},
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
    const auto lastFailed = json.find("lastFailed");
    DNSUpstreamHealthReport decoded{
        .failing = failing,
        .known = failing || (known != json.end() && known->get<bool>()),
        .lastFailed = failing || (lastFailed != json.end() && lastFailed->get<bool>()),
        .reason = json.at("reason").get<std::string>(),
        .pid = processID(json.at("pid")),
        .started = started != json.end() ? std::optional(started->get<std::uint64_t>()) : std::nullopt,
    };
    report = std::move(decoded);
}
