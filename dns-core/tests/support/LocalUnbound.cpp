/*
 * Runs a real unbound as a child process for tests, with a configuration written afresh for each
 * attempt. A start picks three distinct ports, writes the file into a temporary directory,
 * launches the daemon and asks it a plain DNS question until it answers, exits or runs out of
 * time. A failed attempt is repeated with other ports, except in a restart, which keeps the old
 * ones. The process pointer tells whether a daemon is held, while the port numbers outlive it, and
 * that is what makes a restart possible. The certificate files and the directory last as long as
 * the object.
 */
#include "dns-core/tests/support/LocalUnbound.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"
#include "dns-core/forwarder/LoopbackSocket.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"

namespace {

// A daemon that exits early costs little, but one that stays silent uses up the whole timeout, so
// a start that fails this way five times takes about 5 x 15 = 75 seconds to throw.
constexpr int startAttempts = 5;
constexpr auto startupTimeout = std::chrono::seconds(15);

// Owns one descriptor, so the early returns of the startup probe leak nothing. Copying is deleted
// because two owners would close the same number twice.
class Socket {
public:
    explicit Socket(int type) : descriptor_(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {
        if (descriptor_ < 0)
            throw std::runtime_error("socket() failed");
    }
    ~Socket() { ::close(descriptor_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

std::filesystem::path makeTemporaryDirectory() {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and that same
    // string holds the real directory name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zemb-unbound-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

}  // namespace

std::vector<std::string> LocalUnbound::defaultLocalData() {
    std::vector<std::string> lines = {
        "local-zone: \"zemb.test.\" static",
        "local-data: \"zemb.test. 120 IN SOA ns.zemb.test. hostmaster.zemb.test. 1 3600 600 86400 120\"",
        "local-data: \"a.zemb.test. 300 IN A 192.0.2.1\"",
        "local-data: \"a.zemb.test. 300 IN AAAA 2001:db8::1\"",
        "local-data: 'txt.zemb.test. 300 IN TXT \"zemb local data\"'",
        "local-data: \"short-ttl.zemb.test. 5 IN A 192.0.2.2\"",
        "local-data: \"long-ttl.zemb.test. 86400 IN A 192.0.2.3\"",
        "local-data: \"top-bit-ttl.zemb.test. 2147483648 IN A 192.0.2.4\"",
        "local-data: \"max-ttl.zemb.test. 4294967295 IN A 192.0.2.5\"",
        "local-zone: \"wild.zemb.test.\" redirect",
        "local-data: \"wild.zemb.test. 300 IN A 192.0.2.9\"",
        "local-zone: \"refused.test.\" refuse",
    };
    // Each A record takes 16 bytes once its name is compressed (2 name, 2 type, 2 class, 4 TTL, 2
    // length, 4 address), so 100 of them make 1600 bytes, well over the 512 of a classic UDP
    // answer.
    for (int host = 1; host <= bigRecordCount; ++host)
        lines.push_back("local-data: \"big.zemb.test. 300 IN A 198.51.100." + std::to_string(host) + "\"");
    return lines;
}

LocalUnbound::LocalUnbound() : LocalUnbound(Options{}) {}

// The parameter is moved from first, so the authority has to read the host names from options_.
// This relies on options_ being declared before authority_ in the class, as members are
// initialised in declaration order.
LocalUnbound::LocalUnbound(Options options)
    : options_(std::move(options)),
      authority_(options_.certificateHostNames),
      directory_(makeTemporaryDirectory()) {}

// The daemon is stopped before its directory goes, since its configuration and pid file live
// there. The error_code overload keeps a failed removal from throwing out of the destructor.
LocalUnbound::~LocalUnbound() {
    stop();
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}

// Probed ports are released before unbound binds them, so another program can take one in between.
// Each attempt therefore draws new ports. An exception from the port search is not retried and
// reaches the caller.
void LocalUnbound::start() {
    stop();
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        if (startOnce())
            return;
    }
    throw std::runtime_error("unbound did not start; its messages are on standard error");
}

void LocalUnbound::restart() {
    // Port 0 means that no start has chosen ports yet, so there is nothing to return to.
    if (udpPort_ == 0)
        return start();
    stop();
    // The ports stay: a client configured with them finds the server again. Another
    // program may have taken one meanwhile; then the start fails rather than moving.
    for (int attempt = 0; attempt < startAttempts; ++attempt) {
        if (startOnce(false))
            return;
    }
    throw std::runtime_error("unbound did not start again on its ports; its messages are on standard error");
}

// Does nothing when no process is held, so start(), restart() and the destructor can call it
// freely. The port numbers are left alone for restart().
void LocalUnbound::stop() {
    if (process_) {
        process_->terminate();
        process_.reset();
    }
}

std::string LocalUnbound::dohURL(std::string_view host) const {
    return "https://" + std::string(host) + ":" + std::to_string(dohPort_) + "/dns-query";
}

// Makes one attempt. On true, process_ holds a daemon that has answered; on false it is empty
// again, so running() stays correct between attempts.
bool LocalUnbound::startOnce(bool newPorts) {
    if (newPorts) {
        udpPort_ = LoopbackTestClient::portToListenOn(true);
        // Each probe lets go of its port before returning, so a later draw can hit the same number
        // again. These loops redraw until all three differ.
        do {
            dotPort_ = LoopbackTestClient::portToListenOn(false);
        } while (dotPort_ == udpPort_);
        do {
            dohPort_ = LoopbackTestClient::portToListenOn(false);
        } while (dohPort_ == udpPort_ || dohPort_ == dotPort_);
    }

    const std::filesystem::path configuration = directory_ / "unbound.conf";
    {
        // The inner block ends the stream's life, which flushes and closes the file before unbound
        // is launched to read it.
        std::ofstream out(configuration);
        out << "server:\n"
            << "  verbosity: 0\n"
            << "  use-syslog: no\n"
            << "  logfile: \"\"\n"
            << "  do-daemonize: no\n"
            << "  username: \"\"\n"
            << "  chroot: \"\"\n"
            << "  directory: " << quoted(directory_) << "\n"
            << "  pidfile: " << quoted(directory_ / "unbound.pid") << "\n"
            << "  module-config: \"iterator\"\n"
            << "  num-threads: " << options_.threads << "\n"
            << "  interface-automatic: no\n"
            << "  do-ip6: no\n"
            // unbound shares a port with SO_REUSEPORT by default: a test server in another
            // process that picked the same free port at the same moment would then take half
            // of this one's connections, with its own certificate. Without it the second
            // start fails and start() picks other ports.
            << "  so-reuseport: no\n"
            << "  interface: 127.0.0.1@" << udpPort_ << "\n"
            << "  interface: 127.0.0.1@" << dotPort_ << "\n"
            << "  interface: 127.0.0.1@" << dohPort_ << "\n"
            << "  port: " << udpPort_ << "\n"
            << "  tls-port: " << dotPort_ << "\n"
            << "  https-port: " << dohPort_ << "\n"
            << "  http-endpoint: \"/dns-query\"\n"
            << "  http-max-streams: " << options_.httpMaxStreams << "\n"
            << "  tls-service-key: " << quoted(authority_.serverKey()) << "\n"
            << "  tls-service-pem: " << quoted(authority_.serverCertificate()) << "\n"
            << "  access-control: 127.0.0.0/8 allow\n"
            // The forwarder below is never used unless the test names one of its own on
            // loopback, so nothing leaves the machine.
            << "  do-not-query-localhost: " << (options_.forwardPort != 0 ? "no" : "yes") << "\n";
        // A loopback forwarder that takes its time is waited for, never asked twice, and
        // its late answer passed on (unbound drops answers older than 1.9 s by default).
        if (options_.forwardPort != 0)
            out << "  infra-cache-min-rtt: 10000\n"
                << "  discard-timeout: 0\n";
        if (options_.incomingTCP > 0)
            out << "  incoming-num-tcp: " << options_.incomingTCP << "\n";
        if (options_.tcpIdleTimeoutMs > 0)
            out << "  tcp-idle-timeout: " << options_.tcpIdleTimeoutMs << "\n";
        for (const std::string& line : options_.localData)
            out << "  " << line << "\n";
        // The root zone covers the names that local data does not answer. With forwardPort 0 the
        // address gets port 1, which the do-not-query-localhost setting above keeps unbound from
        // asking.
        out << "forward-zone:\n"
            << "  name: \".\"\n"
            << "  forward-addr: 127.0.0.1@" << (options_.forwardPort != 0 ? options_.forwardPort : 1) << "\n";
    }

    process_ = std::make_unique<ZembTestDaemon>(
        std::vector<std::string>{"unbound", "-d", "-c", configuration.string()});
    const auto deadline = std::chrono::steady_clock::now() + startupTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checking for an exit first ends the attempt at once when unbound gives up, for instance
        // over a taken port, instead of waiting out the 15 seconds.
        if (process_->hasExited()) {
            process_.reset();
            return false;
        }
        if (answersPlainQuery())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    return false;
}

// Sends one query and waits at most 100 ms. An unconnected UDP socket is not told that nobody
// listens, so while unbound is still starting a probe takes the full 100 ms, and the caller
// retries about every 110 ms.
bool LocalUnbound::answersPlainQuery() {
    Socket udp(SOCK_DGRAM);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(udpPort_);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<std::uint8_t> query =
        DNSTestMessage().header(0x5a5a, 0x0100, 1).question(addressName, 1).wire();
    if (::sendto(udp.get(), query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&server),
                 sizeof server) < 0)
        return false;
    pollfd descriptor{udp.get(), POLLIN, 0};
    if (::poll(&descriptor, 1, 100) <= 0)
        return false;
    std::uint8_t reply[512];
    ssize_t count = ::recv(udp.get(), reply, sizeof reply, 0);
    // Twelve bytes are a complete DNS header, and the first two must repeat the query's ID. The
    // response code is not looked at: an error answer also shows that the server is up.
    return count >= 12 && reply[0] == 0x5a && reply[1] == 0x5a;
}
