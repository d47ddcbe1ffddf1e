/*
 * Starts the Python upstream with the test CA's certificate and key as its first two arguments,
 * then one --delay host=milliseconds pair for each delayed host, and finds its ports by their
 * position in the list.
 */
#include "ResolverUpstreamServer.hpp"

ResolverUpstreamServer::ResolverUpstreamServer() : ResolverUpstreamServer(Options{}) {}

ResolverUpstreamServer::ResolverUpstreamServer(Options options) : authority_(options.certificateHostNames) {
    std::vector<std::string> arguments = {authority_.serverCertificate().string(),
                                          authority_.serverKey().string()};
    for (const auto& [host, milliseconds] : options.zoneDelaysMs) {
        arguments.push_back("--delay");
        arguments.push_back(host + "=" + std::to_string(milliseconds));
    }
    server_ = std::make_unique<LocalPythonServer>(
        LocalPythonServer::supportScript("resolver_upstream_server.py"), arguments);
}

std::uint16_t ResolverUpstreamServer::httpsPort() const {
    return static_cast<std::uint16_t>(server_->ports().at(0));
}

std::uint16_t ResolverUpstreamServer::dotPort(DoTMode mode) const {
    // HTTPS has position 0, so a mode's port sits at its enum value plus 1: silent (0) at 1, echo
    // (4) at 5.
    return static_cast<std::uint16_t>(server_->ports().at(1 + static_cast<int>(mode)));
}

std::string ResolverUpstreamServer::httpsURL(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(httpsPort()) + std::string(path);
}
