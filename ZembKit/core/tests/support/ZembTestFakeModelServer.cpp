/*
 * Starts one Python server with three ports, two over HTTPS with a shared certificate and one over
 * HTTP, and exchanges a script and a record file with it. The record mixes two kinds of lines,
 * told apart by the key event: requests() takes those without it and closedStreams() those with
 * it, both from records(). waitForClosedStream reads the record over and over until a match or its
 * deadline.
 */
#include "ZembKit/core/tests/support/ZembTestFakeModelServer.hpp"

#include <strings.h>

#include <sstream>
#include <thread>

namespace {

std::filesystem::path in(const ZembTestFolder& folder, const char* name) {
    return std::filesystem::path(folder.path()) / name;
}

}  // namespace

ZembTestFakeModelServer::ZembTestFakeModelServer() {
    writeFile(in(folder_, "script.json"), "{}");
    writeFile(in(folder_, "record.jsonl"), "");
    server_ = std::make_unique<ZembTestPythonServer>(
        ZembTestPythonServer::kitScript("fake_model_server.py"),
        std::vector<std::string>{in(folder_, "script.json").string(), in(folder_, "record.jsonl").string(), "--cert",
                                 authority_.serverCertificate().string(), "--key", authority_.serverKey().string()});
    // The order of the ports is fixed: gateway, cloud, local. at() throws when the server reported
    // fewer than three.
    const auto& ports = server_->ports();
    gatewayURL_ = "https://127.0.0.1:" + std::to_string(ports.at(0));
    cloudURL_ = "https://127.0.0.1:" + std::to_string(ports.at(1));
    localURL_ = "http://127.0.0.1:" + std::to_string(ports.at(2));
}

void ZembTestFakeModelServer::setReply(const std::string& route, const nlohmann::json& reply) {
    // Setting the same reply twice still changes the text, as _generation goes from 1 to 2.
    script_[route] = reply;
    // A new script text also restarts every reply sequence.
    script_["_generation"] = ++generation_;
    // Replaced whole, so the server never reads half a script.
    const auto staged = in(folder_, "script.json.new");
    writeFile(staged, script_.dump());
    std::filesystem::rename(staged, in(folder_, "script.json"));
}

std::vector<nlohmann::json> ZembTestFakeModelServer::records() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(contentsOf(in(folder_, "record.jsonl")));
    // getline sets eof when the text ends before a line feed. One full line and then half a line
    // give one record; the rest is read by a later call.
    for (std::string line; std::getline(lines, line);) {
        // A line being written is incomplete until its line feed.
        if (!line.empty() && !lines.eof())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

std::vector<nlohmann::json> ZembTestFakeModelServer::requests() const {
    std::vector<nlohmann::json> found;
    for (auto& record : records()) {
        if (!record.contains("event"))
            found.push_back(std::move(record));
    }
    return found;
}

std::vector<nlohmann::json> ZembTestFakeModelServer::closedStreams() const {
    std::vector<nlohmann::json> found;
    for (auto& record : records()) {
        if (record.contains("event"))
            found.push_back(std::move(record));
    }
    return found;
}

nlohmann::json ZembTestFakeModelServer::waitForClosedStream(const std::string& path,
                                                           std::chrono::seconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Earlier records count too: a stream closed before this call is found in the first round,
        // and the oldest match wins.
        for (const auto& record : closedStreams()) {
            if (record.at("path") == path)
                return record;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A timeout of zero comes here without one look at the record.
    return nullptr;
}

std::string ZembTestFakeModelServer::header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        const std::string key = pair.at(0).get<std::string>();
        if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            return pair.at(1).get<std::string>();
    }
    return {};
}

bool ZembTestFakeModelServer::hasHeader(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        if (::strcasecmp(pair.at(0).get<std::string>().c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}
