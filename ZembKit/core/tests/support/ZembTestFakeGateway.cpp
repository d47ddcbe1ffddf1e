/*
 * Runs a Python gateway over HTTPS or HTTP and exchanges files with it in a temporary folder: the
 * script goes in, requests and connections are recorded in two files, and an empty release file
 * lets held replies go. script_ mirrors what script.json holds, which is how setReply can add to
 * it. The base address comes last in the constructor, since the port is asked of the started
 * server.
 */
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"

#include <strings.h>

#include <fstream>
#include <sstream>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

namespace {

std::filesystem::path in(const ZembTestFolder& folder, const char* name) {
    return std::filesystem::path(folder.path()) / name;
}

}  // namespace

ZembTestFakeGateway::ZembTestFakeGateway(Scheme scheme) : folder_("zemb-fake-gateway") {
    writeFile(in(folder_, "script.json"), "{}");
    writeFile(in(folder_, "record.jsonl"), "");
    std::vector<std::string> arguments = {in(folder_, "script.json").string(), in(folder_, "record.jsonl").string(),
                                          "--connections", in(folder_, "connections").string()};
    // Over plain HTTP no certificate arguments are passed, and authority_ stays null.
    if (scheme == Scheme::https) {
        authority_ = std::make_unique<ZembTestCertificateAuthority>("127.0.0.1");
        arguments.insert(arguments.end(), {"--cert", authority_->serverCertificate().string(), "--key",
                                           authority_->serverKey().string()});
    }
    server_ = std::make_unique<ZembTestPythonServer>(ZembTestPythonServer::kitScript("fake_gateway.py"), arguments);
    baseURL_ = std::string(scheme == Scheme::https ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(server_->port());
}

std::filesystem::path ZembTestFakeGateway::caCertificate() const {
    // Over HTTP there is no authority, and the path is empty.
    return authority_ ? authority_->caCertificate() : std::filesystem::path();
}

void ZembTestFakeGateway::setScript(const nlohmann::json& script) {
    script_ = script;
    // Replaced whole, so the server never reads half a script.
    const auto staged = in(folder_, "script.json.new");
    writeFile(staged, script_.dump());
    std::filesystem::rename(staged, in(folder_, "script.json"));
}

void ZembTestFakeGateway::setReply(const std::string& route, const nlohmann::json& reply) {
    // The stored script plus one route, sent through setScript, so both ways of scripting publish
    // the file alike.
    nlohmann::json script = script_;
    script[route] = reply;
    setScript(script);
}

std::vector<nlohmann::json> ZembTestFakeGateway::requests() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(contentsOf(in(folder_, "record.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

std::string ZembTestFakeGateway::header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        const std::string key = pair.at(0).get<std::string>();
        if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            return pair.at(1).get<std::string>();
    }
    return {};
}

std::size_t ZembTestFakeGateway::connectionCount() const {
    std::istringstream lines(contentsOf(in(folder_, "connections")));
    std::size_t count = 0;
    // A line must be the exact word: the line connection followed by a half-written conn counts as
    // 1.
    for (std::string line; std::getline(lines, line);)
        count += line == "connection" ? 1 : 0;
    return count;
}

void ZembTestFakeGateway::release(const std::string& name) {
    // The name carries the signal and the file stays empty: releasing a makes release-a.
    writeFile(in(folder_, ("release-" + name).c_str()), "");
}

void ZembTestFakeGateway::stop() {
    server_->stop();
}
