/*
 * Adds certificate authorities to an OpenSSL context, from the system's default locations and from
 * two environment variables. The variables are read again on each call, and an empty one counts as
 * unset. File and folder are loaded by separate calls, so one can succeed without the other.
 */
#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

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

void addExtraCertificates(SSL_CTX* context) {
    if (auto file = extraCertificateFile())
        SSL_CTX_load_verify_locations(context, file->c_str(), nullptr);
    if (auto directory = extraCertificateDirectory())
        SSL_CTX_load_verify_locations(context, nullptr, directory->c_str());
}

bool applyTo(SSL_CTX* context) {
    // Not SSL_CTX_set_default_verify_paths: there each variable replaces the system's
    // location instead of adding to it.
    bool system = SSL_CTX_load_verify_locations(context, X509_get_default_cert_file(), nullptr) == 1;
    // The load stands before the || so that the folder is added even when the file has already
    // succeeded; either one makes the result true.
    system = SSL_CTX_load_verify_locations(context, nullptr, X509_get_default_cert_dir()) == 1 || system;
    addExtraCertificates(context);
    return system;
}

}  // namespace ZembTLSTrust
