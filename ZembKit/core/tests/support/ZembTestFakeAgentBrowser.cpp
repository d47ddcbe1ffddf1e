/*
 * Drives a Python server through files in one temporary folder: script.json carries the scripted
 * replies to it, record.jsonl brings the received requests back as one JSON object a line, and a
 * file named seen-N shows that request N has come. The constructor writes the first two before it
 * starts the server with their paths. setReply publishes a changed script, and the readers take
 * the record from disk again at each call.
 */
#include "ZembKit/core/tests/support/ZembTestFakeAgentBrowser.hpp"

#include <strings.h>

#include <sstream>

#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace {

std::filesystem::path in(const ZembTestFolder& folder, const std::string& name) {
    return std::filesystem::path(folder.path()) / name;
}

}  // namespace

ZembTestFakeAgentBrowser::ZembTestFakeAgentBrowser() : folder_("zemb-fake-agent-browser") {
    writeFile(in(folder_, "script.json"), "{}");
    writeFile(in(folder_, "record.jsonl"), "");
    server_ = std::make_unique<ZembTestPythonServer>(
        ZembTestPythonServer::kitScript("fake_agent_browser.py"),
        std::vector<std::string>{in(folder_, "script.json").string(), in(folder_, "record.jsonl").string()});
}

void ZembTestFakeAgentBrowser::setReply(const std::string& route, const nlohmann::json& reply) {
    // A second reply for the same route replaces the first; other routes stay, as the whole of
    // script_ is written out again.
    script_[route] = reply;
    // Replaced whole, so the server never reads half a script.
    const auto staged = in(folder_, "script.json.new");
    writeFile(staged, script_.dump());
    std::filesystem::rename(staged, in(folder_, "script.json"));
}

std::vector<nlohmann::json> ZembTestFakeAgentBrowser::requests() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(contentsOf(in(folder_, "record.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

std::vector<nlohmann::json> ZembTestFakeAgentBrowser::requests(const std::string& path) const {
    std::vector<nlohmann::json> matching;
    // The vector is a fresh one from requests(), so its elements can be moved out.
    for (auto& request : requests()) {
        if (request.at("path") == path)
            matching.push_back(std::move(request));
    }
    return matching;
}

bool ZembTestFakeAgentBrowser::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    // Zero needs no file and is true at once; 3 waits for seen-3.
    return count == 0 || waitForFile(in(folder_, "seen-" + std::to_string(count)), timeout);
}

std::string ZembTestFakeAgentBrowser::header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        if (::strcasecmp(pair.at(0).get<std::string>().c_str(), name.c_str()) == 0)
            return pair.at(1).get<std::string>();
    }
    // An empty header value gives the same result as no header; hasHeader tells the two apart.
    return {};
}

bool ZembTestFakeAgentBrowser::hasHeader(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        if (::strcasecmp(pair.at(0).get<std::string>().c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

void ZembTestFakeAgentBrowser::stop() {
    server_->stop();
}
