#include "dns-core/config/DNSUpstreamHealthReport.hpp"

void to_json(nlohmann::json& json, const DNSUpstreamHealthReport& report) {
    json = nlohmann::json{
        {"failing", report.failing},
        {"reason", report.reason},
        {"pid", report.pid},
    };
}

void from_json(const nlohmann::json& json, DNSUpstreamHealthReport& report) {
    DNSUpstreamHealthReport decoded{
        .failing = json.at("failing").get<bool>(),
        .reason = json.at("reason").get<std::string>(),
        .pid = json.at("pid").get<std::int32_t>(),
    };
    report = std::move(decoded);
}
