/*
 * Gives each connection its own OpenSSL object over a custom socket BIO, all made from one shared
 * context. A new connection takes the lock, compares the certificate paths now in force with those
 * the context was loaded from, and loads a fresh context if either differs. The BIO then gets its
 * descriptor, which it reads and writes directly. Each read also records whether it came back
 * short, and the drained check relies on that note.
 */
#include "dns-core/upstream/DNSOverHTTPSTLSContext.hpp"

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <cerrno>

#include <cstdint>
#include <stdexcept>

#include "ZembKit/core/Platform/ZembTLSTrust.hpp"

namespace {

// ALPN's wire form puts each name's length before it: 2 for "h2", 8 for "http/1.1".
constexpr unsigned char alpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// OpenSSL's socket BIO writes with write(), which raises SIGPIPE when the server has
// gone; this one sends with MSG_NOSIGNAL, so a lost connection is an error, not the end
// of the program. The descriptor belongs to the connection's Asio socket.
struct SocketState {
    int descriptor = -1;
    // The last read returned less than it asked for: the socket had nothing more.
    bool drained = false;
};

SocketState& stateOf(BIO* bio) {
    return *static_cast<SocketState*>(BIO_get_data(bio));
}

int descriptorOf(BIO* bio) {
    return stateOf(bio).descriptor;
}

// Reads errno, so nothing that could change it may run between the system call and this.
bool shouldRetry(ssize_t result) {
    return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

int socketWrite(BIO* bio, const char* data, int length) {
    const ssize_t sent = ::send(descriptorOf(bio), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    // A retry flag left from an earlier call would make OpenSSL take a real error for "try again".
    BIO_clear_retry_flags(bio);
    if (shouldRetry(sent))
        BIO_set_retry_write(bio);
    return static_cast<int>(sent);
}

int socketRead(BIO* bio, char* data, int length) {
    const ssize_t received = ::recv(descriptorOf(bio), data, static_cast<std::size_t>(length), 0);
    // Asked for 1000 bytes, 300 received means drained; a full 1000 does not, as more may wait. An
    // error clears it too.
    stateOf(bio).drained = received >= 0 && received < length;
    BIO_clear_retry_flags(bio);
    if (shouldRetry(received))
        BIO_set_retry_read(bio);
    else if (received == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    return static_cast<int>(received);
}

// The handshake flushes its messages and fails unless that reports success; nothing is buffered
// here, so 1 is true. Other commands get 0, unsupported.
long socketControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
        default:
            return 0;
    }
}

int socketCreate(BIO* bio) {
    BIO_set_data(bio, new SocketState);
    // OpenSSL refuses to read or write a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

int socketDestroy(BIO* bio) {
    // Frees the state only; the descriptor stays open for its owner.
    delete static_cast<SocketState*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

const BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                        "ZembDNS socket");
        BIO_meth_set_write(made, &socketWrite);
        BIO_meth_set_read(made, &socketRead);
        BIO_meth_set_ctrl(made, &socketControl);
        BIO_meth_set_create(made, &socketCreate);
        BIO_meth_set_destroy(made, &socketDestroy);
        return made;
    }();
    return method;
}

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
    // A write may take only part of the data, and its retry may pass the same bytes from another
    // address.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    return context;
}

bool DNSOverHTTPSTLSContext::readAll(SSL* ssl) {
    // The cast behind stateOf requires an object made by newConnection. With read-ahead on,
    // OpenSSL may hold undecrypted bytes, which SSL_has_pending counts as well.
    return SSL_has_pending(ssl) == 0 && stateOf(SSL_get_rbio(ssl)).drained;
}

SSL* DNSOverHTTPSTLSContext::newConnection(int descriptor) {
    std::lock_guard lock(mutex_);
    auto file = ZembTLSTrust::extraCertificateFile();
    auto directory = ZembTLSTrust::extraCertificateDirectory();
    if (file != file_ || directory != directory_) {
        // Loaded before the old one is freed, so that if load throws, the old context and its
        // paths stay in place. Connections already made hold their own reference to the old
        // context.
        SSL_CTX* fresh = load();
        SSL_CTX_free(context_);
        context_ = fresh;
        file_ = std::move(file);
        directory_ = std::move(directory);
    }
    SSL* ssl = SSL_new(context_);
    if (ssl == nullptr)
        return nullptr;
    BIO* bio = BIO_new(socketMethod());
    if (bio == nullptr) {
        SSL_free(ssl);
        return nullptr;
    }
    stateOf(bio).descriptor = descriptor;
    // One BIO serves both directions, and the SSL object now owns it: SSL_free releases both.
    SSL_set_bio(ssl, bio, bio);
    return ssl;
}
