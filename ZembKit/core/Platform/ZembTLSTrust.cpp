#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

#include <cstdlib>

namespace {

std::optional<std::string> nonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

}  // namespace

namespace ZembTLSTrust {

std::optional<std::string> extraCertificateFile() {
    return nonEmptyVariable("SSL_CERT_FILE");
}

std::optional<std::string> extraCertificateDirectory() {
    return nonEmptyVariable("SSL_CERT_DIR");
}

void applyTo(CURL* handle) {
    if (auto file = extraCertificateFile())
        curl_easy_setopt(handle, CURLOPT_CAINFO, file->c_str());
    if (auto directory = extraCertificateDirectory())
        curl_easy_setopt(handle, CURLOPT_CAPATH, directory->c_str());
}

}  // namespace ZembTLSTrust
