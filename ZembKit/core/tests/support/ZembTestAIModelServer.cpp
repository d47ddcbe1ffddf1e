/*
 * Runs a scripted HTTP or HTTPS server for tests and talks to it through files in a temporary
 * folder. Replies go out through a script file that is rewritten whole on each change, and
 * requests come back through a record file with one JSON document per line. Both files exist
 * before the server starts, and the base address is known only after that, since it needs the
 * server's port. A second class gives tests an address where connecting fails.
 */
#include "ZembKit/core/tests/support/ZembTestAIModelServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace {

std::filesystem::path in(const ZembTestFolder& folder, const char* name) {
    return std::filesystem::path(folder.path()) / name;
}

}  // namespace

ZembTestAIModelServer::ZembTestAIModelServer(Scheme scheme) : folder_("zemb-fake-ai-models") {
    writeFile(in(folder_, "script.json"), "{}");
    writeFile(in(folder_, "record.jsonl"), "");
    std::vector<std::string> arguments = {in(folder_, "script.json").string(), in(folder_, "record.jsonl").string()};
    if (scheme == Scheme::https) {
        authority_ = std::make_unique<ZembTestCertificateAuthority>("127.0.0.1");
        arguments.insert(arguments.end(), {"--cert", authority_->serverCertificate().string(), "--key",
                                           authority_->serverKey().string()});
    }
    server_ = std::make_unique<ZembTestPythonServer>(ZembTestPythonServer::kitScript("fake_ai_models.py"), arguments);
    baseURL_ = std::string(scheme == Scheme::https ? "https" : "http") + "://127.0.0.1:" +
               std::to_string(server_->port());
}

// Empty for plain HTTP, where no authority is made.
std::filesystem::path ZembTestAIModelServer::caCertificate() const {
    return authority_ ? authority_->caCertificate() : std::filesystem::path();
}

// script_ keeps the replies of all paths, so setting one leaves the others in place and setting
// the same path again replaces its reply.
void ZembTestAIModelServer::setReply(const std::string& path, const nlohmann::json& reply) {
    script_[path] = reply;
    // Replaced whole, so the server never reads half a script.
    const auto staged = in(folder_, "script.json.new");
    writeFile(staged, script_.dump());
    std::filesystem::rename(staged, in(folder_, "script.json"));
}

void ZembTestAIModelServer::serveFile(const std::string& path, const std::string& text, const std::string& etag) {
    // Shared by all servers in the process and raised on each call, so a new body gets a new file
    // and does not overwrite one that an earlier reply names.
    static int generation = 0;
    const auto file = std::filesystem::path(folder_.path()) / ("body-" + std::to_string(++generation));
    writeFile(file, text);
    nlohmann::json reply = {{"file", file.string()}};
    if (!etag.empty())
        reply["etag"] = etag;
    // Comes last, so the body is complete on disk before the script names it.
    setReply(path, reply);
}

// Reads the whole record again on each call, oldest request first; a line that is not valid JSON
// throws.
std::vector<nlohmann::json> ZembTestAIModelServer::requests() const {
    std::vector<nlohmann::json> records;
    std::istringstream lines(contentsOf(in(folder_, "record.jsonl")));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

// Ignores case, as HTTP header names do. The first match wins, and an absent header gives the same
// empty string as an empty one.
std::string ZembTestAIModelServer::header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request.at("headers")) {
        const std::string key = pair.at(0).get<std::string>();
        if (::strcasecmp(key.c_str(), name.c_str()) == 0)
            return pair.at(1).get<std::string>();
    }
    return {};
}

ZembTestRefusingPort::ZembTestRefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so the system picks a free one; getsockname() then writes
    // the real number back for port_.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    port_ = ntohs(address.sin_port);
}

ZembTestRefusingPort::~ZembTestRefusingPort() {
    if (fd_ >= 0)
        ::close(fd_);
}
