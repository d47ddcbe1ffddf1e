// The libcurl side of the trust helpers, in its own object so that a program whose TLS
// clients are all OpenSSL ones does not link libcurl.
#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

namespace ZembTLSTrust {

namespace {

// Runs after curl has loaded its own (the system's) locations into the context.
CURLcode addExtraCertificatesToCurl(CURL*, void* context, void*) {
    addExtraCertificates(static_cast<SSL_CTX*>(context));
    return CURLE_OK;
}

}  // namespace

void applyTo(CURL* handle) {
    if (extraCertificateFile() || extraCertificateDirectory())
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addExtraCertificatesToCurl);
}

}  // namespace ZembTLSTrust
