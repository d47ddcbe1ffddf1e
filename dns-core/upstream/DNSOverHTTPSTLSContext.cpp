#include "dns-core/upstream/DNSOverHTTPSTLSContext.hpp"

#include <openssl/ssl.h>

#include <stdexcept>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

namespace {

constexpr unsigned char alpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

}  // namespace

DNSOverHTTPSTLSContext::DNSOverHTTPSTLSContext()
    : file_(ZembTLSTrust::extraCertificateFile()), directory_(ZembTLSTrust::extraCertificateDirectory()) {
    context_ = load();
}

DNSOverHTTPSTLSContext::~DNSOverHTTPSTLSContext() {
    SSL_CTX_free(context_);
}

SSL_CTX* DNSOverHTTPSTLSContext::load() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr)
        throw std::runtime_error("cannot set up TLS for DoH");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    ZembTLSTrust::applyTo(context);
    SSL_CTX_set_alpn_protos(context, alpn, sizeof alpn);
    // A record arrives with one read, not one for its header and one for the rest.
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return context;
}

SSL* DNSOverHTTPSTLSContext::newConnection() {
    std::lock_guard lock(mutex_);
    auto file = ZembTLSTrust::extraCertificateFile();
    auto directory = ZembTLSTrust::extraCertificateDirectory();
    if (file != file_ || directory != directory_) {
        SSL_CTX* fresh = load();
        SSL_CTX_free(context_);
        context_ = fresh;
        file_ = std::move(file);
        directory_ = std::move(directory);
    }
    return SSL_new(context_);
}
