/*
 * Starts a Python server that notes its requests in records.jsonl inside a temporary folder, and
 * reads them back from there. The members are built in declaration order, which the constructor
 * relies on: the folder gives the path and the path goes to the server. The second class gives the
 * test program its own home and clears the variable that could set another service address.
 */
#include "ZembKit/core/tests/support/ZembTestFeedbackDesk.hpp"

#include <cstdlib>
#include <fstream>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Support/ZembBase64.hpp"
#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"

namespace {

std::vector<std::string> serverArguments(const std::string& records, const ZembTestCertificateAuthority* authority) {
    if (!authority)
        return {records};
    return {records, authority->serverCertificate().string(), authority->serverKey().string()};
}

}  // namespace

ZembTestFeedbackDesk::ZembTestFeedbackDesk(const ZembTestCertificateAuthority* authority)
    : folder_("zemb-feedback-desk"),
      records_(folder_.path() + "/records.jsonl"),
      server_(ZembTestPythonServer::kitScript("feedback_server.py"), serverArguments(records_, authority)) {}

std::string ZembTestFeedbackDesk::base(const std::string& route) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + route;
}

std::vector<nlohmann::json> ZembTestFeedbackDesk::requests() const {
    std::vector<nlohmann::json> found;
    std::ifstream file(records_);
    std::string line;
    // A file not there yet fails to open and counts as no requests.
    while (std::getline(file, line))
        found.push_back(nlohmann::json::parse(line));
    return found;
}

std::string ZembTestFeedbackDesk::header(const nlohmann::json& request, const std::string& name) {
    for (const auto& pair : request["headers"]) {
        // Names must match in case as well.
        if (pair[0] == name)
            return pair[1];
    }
    return "<missing>";
}

std::vector<std::uint8_t> ZembTestFeedbackDesk::decoded(const nlohmann::json& base64Text) {
    // Text that does not decode gives no bytes, the same as empty text.
    return ZembBase64::decode(base64Text.get<std::string>()).value_or(std::vector<std::uint8_t>{});
}

void ZembTestFeedbackHome::SetUp() {
    home_ = std::make_unique<ZembTemporaryHome>();
    unsetenv(std::string(ZembFeedbackService::baseURLEnvironmentVariable).c_str());
}
