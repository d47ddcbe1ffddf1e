#pragma once

#include <openssl/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The DoH client's TLS settings and trusted CAs, loaded once (reading the system's store
// takes milliseconds, which no query should wait for) and loaded again only when
// SSL_CERT_FILE or SSL_CERT_DIR has changed since. TLS 1.2 or later, the peer verified,
// ALPN "h2" then "http/1.1". Any thread.
class DNSOverHTTPSTLSContext {
public:
    DNSOverHTTPSTLSContext();
    ~DNSOverHTTPSTLSContext();
    DNSOverHTTPSTLSContext(const DNSOverHTTPSTLSContext&) = delete;
    DNSOverHTTPSTLSContext& operator=(const DNSOverHTTPSTLSContext&) = delete;

    // A new connection's TLS object on the socket descriptor (which stays the caller's);
    // the caller frees it (SSL_free). Never raises SIGPIPE.
    SSL* newConnection(int descriptor);
    // Whether everything the socket held has been read and decrypted: its last read came
    // back short and nothing waits inside OpenSSL. Saves the read that would only say so.
    static bool readAll(SSL* ssl);

private:
    static SSL_CTX* load();

    std::mutex mutex_;
    SSL_CTX* context_ = nullptr;
    std::optional<std::string> file_;
    std::optional<std::string> directory_;
};
