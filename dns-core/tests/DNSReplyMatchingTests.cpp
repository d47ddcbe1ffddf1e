#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "dns-core/cache/DNSCache.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/DNSRewriteEngine.hpp"
#include "dns-core/upstream/EncryptedDNSResolver.hpp"
#include "dns-core/wire/DNSWireCodec.hpp"
#include "dns-core/tests/support/DNSTestMessage.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/LoopbackTestClient.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"

// Named, so that the file compiles beside other test files in one batch.
namespace DNSReplyMatchingTests {

namespace {

using LoopbackTestClient::Bytes;

// The forwarder in front of a DoH server whose replies do not answer the query they come
// back for (doh_misbehaving_server.py): each is a failed exchange, SERVFAIL to the client
// at once and nothing cached, and the client always gets its own ID back.
class ForwarderAgainstMismatchedDoHReplies : public testing::Test {
protected:
    void SetUp() override { ::setenv("SSL_CERT_FILE", authority_.caCertificate().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    TestCertificateAuthority authority_;
    LocalPythonServer server_{LocalPythonServer::supportScript("doh_misbehaving_server.py"),
                              {authority_.serverCertificate().string(), authority_.serverKey().string()}};
};

struct Reply {
    std::uint16_t id = 0;
    int rcode = -1;
    std::vector<std::string> answers;
};

Reply read(const Bytes& wire) {
    Reply reply;
    reply.id = static_cast<std::uint16_t>(wire.at(0) << 8 | wire.at(1));
    reply.rcode = wire.at(3) & 0x0F;
    for (const auto& record : DNSWireCodec::parse(wire).answers)
        reply.answers.push_back(record.formattedValue);
    return reply;
}

TEST_F(ForwarderAgainstMismatchedDoHReplies, ServFailsAtOnceUncachedWithTheClientsID) {
    struct Case {
        std::string path;
        int rcode;  // 0 NOERROR with the server's answer, 2 SERVFAIL
    };
    const std::vector<Case> cases = {
        {"/ok", 0},
        // DoH matches a reply to its request by stream: the ID is the client's again.
        {"/wrongid", 0},
        // The name in another case is the same question.
        {"/uppercase", 0},
        {"/otherquestion", 2},
        {"/qrclear", 2},
        {"/truncated", 2},
    };
    std::uint16_t id = 0x3100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto cache = std::make_shared<DNSCache>(100);
        auto resolver = std::make_shared<EncryptedDNSResolver>(cache);
        const std::string url = "https://127.0.0.1:" + std::to_string(server_.port()) + c.path;
        auto forwarder = LocalDNSProxyServer::create(
            std::make_shared<BlocklistEngine>(std::set<BlocklistCategory>{}, std::vector<std::string>{},
                                              std::vector<std::string>{}),
            resolver, std::make_shared<DNSRewriteEngine>(),
            LocalDNSProxyServer::RuntimeConfig{
                .upstream = DNSUpstreamConfiguration::make(DNSUpstreamPreset::custom, DNSProtocolMode::dohPOST, "",
                                                           url),
                .sinkholeMode = SinkholeMode::zeroIP,
                .cacheEnabled = true,
            });
        forwarder->start(0);
        const std::uint16_t port = forwarder->currentStatus().listeningPort;
        ASSERT_NE(port, 0);
        // Twice over each transport: a reply cached the first time would answer the second.
        for (const bool tcp : {false, true, false, true}) {
            SCOPED_TRACE(tcp ? "TCP" : "UDP");
            ++id;
            const Bytes query = DNSTestMessage().header(id, 0x0100, 1).question("a.mismatch.test", 1).wire();
            Bytes wire;
            if (tcp) {
                const auto result = LoopbackTestClient::tcpExchange(port, LoopbackTestClient::framed(query), true);
                ASSERT_GE(result.received.size(), 14u);
                wire.assign(result.received.begin() + 2, result.received.end());
            } else {
                // Within 3 s: a failed exchange is answered at once, not at the 6 s time limit.
                const auto answer = LoopbackTestClient::udpExchange(port, query);
                ASSERT_TRUE(answer.has_value());
                wire = *answer;
            }
            const Reply reply = read(wire);
            EXPECT_EQ(reply.id, id);
            EXPECT_EQ(reply.rcode, c.rcode);
            if (c.rcode == 0) {
                EXPECT_EQ(reply.answers, std::vector<std::string>{"192.0.2.1"});
            } else {
                EXPECT_TRUE(reply.answers.empty());
            }
        }
        EXPECT_EQ(cache->stats().entryCount, c.rcode == 0 ? 1 : 0);
        forwarder->stop();
    }
}

}  // namespace

}  // namespace DNSReplyMatchingTests
