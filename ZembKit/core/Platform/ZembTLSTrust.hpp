#pragma once

#include <curl/curl.h>
#include <openssl/types.h>

#include <optional>
#include <string>

// Extra certificate authorities for every TLS client of ours, named by the standard
// variables SSL_CERT_FILE (a PEM bundle) and SSL_CERT_DIR (a hashed folder), so that a
// test's own CA can be trusted. Verification itself is never relaxed.
namespace ZembTLSTrust {

std::optional<std::string> extraCertificateFile();
std::optional<std::string> extraCertificateDirectory();

// libcurl reads neither variable (only the curl tool does). Adds both to the CAs curl
// trusts by default (the system's), for every connection the handle opens.
void applyTo(CURL* handle);

// Adds the extra file and folder to a context's trusted CAs; for a client that has
// loaded the system's own already (curl's SSL context callback).
void addExtraCertificates(SSL_CTX* context);

// For OpenSSL clients: the system's bundle file and hashed folder, then the extra file
// and folder, all trusted together. Returns false when the system's store could not be
// loaded (then only the extras are trusted).
bool applyTo(SSL_CTX* context);

}  // namespace ZembTLSTrust
