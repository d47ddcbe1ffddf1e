#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dns-core/rules/BlocklistEngine.hpp"
#include "dns-core/rules/RemoteBlocklistDownloader.hpp"
#include "dns-core/upstream/URLLoadingError.hpp"
#include "dns-core/tests/support/LocalPythonServer.hpp"
#include "dns-core/tests/support/TestCertificateAuthority.hpp"

namespace {

constexpr std::int64_t cap = 15'728'640;

// A local HTTPS list server whose certificate a test CA signed; the CA is trusted the
// standard way, through SSL_CERT_FILE.
class RemoteBlocklistDownload : public testing::Test {
protected:
    static void SetUpTestSuite() {
        authority_ = std::make_unique<TestCertificateAuthority>();
        server_ = std::make_unique<LocalPythonServer>(
            LocalPythonServer::supportScript("blocklist_https_server.py"),
            std::vector<std::string>{authority_->serverCertificate().string(),
                                     authority_->serverKey().string()});
    }
    static void TearDownTestSuite() {
        server_.reset();
        authority_.reset();
    }
    void SetUp() override { ::setenv("SSL_CERT_FILE", authority_->caCertificate().c_str(), 1); }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    static std::string https(const std::string& path) {
        return "https://127.0.0.1:" + std::to_string(server_->ports()[0]) + path;
    }
    static std::string http(const std::string& path) {
        return "http://127.0.0.1:" + std::to_string(server_->ports()[1]) + path;
    }

    static inline std::unique_ptr<TestCertificateAuthority> authority_;
    static inline std::unique_ptr<LocalPythonServer> server_;
};

}  // namespace

TEST_F(RemoteBlocklistDownload, DownloadsAndParsesLists) {
    struct Case {
        std::string url;
        ParsedBlocklistRules expected;
    };
    const ParsedBlocklistRules hosts{{}, {"ads.example", "tracker.example", "adblock.example"}, {}, {}, 1};
    const std::vector<Case> cases = {
        {https("/hosts.txt"), hosts},
        {" \t" + https("/hosts.txt") + "\n ", hosts},
        // Redirects are followed while they stay on https.
        {https("/to-https"), hosts},
        // Invalid UTF-8 is read as U+FFFD; the damaged names fail validity.
        {https("/invalid-utf8"), {{}, {"ok.example"}, {}, {}, 1}},
        // Exactly 15 MiB is accepted.
        {https("/exact-cap"), {{}, {"big.example"}, {}, {}, 0}},
    };
    for (const Case& c : cases) {
        try {
            EXPECT_EQ(BlocklistEngine::fetchRemoteBlocklist(c.url), c.expected) << c.url;
        } catch (const std::exception& error) {
            ADD_FAILURE() << c.url << ": " << error.what();
        }
    }
}

TEST_F(RemoteBlocklistDownload, RefusesStatusSizeAndPlainHTTP) {
    struct Case {
        std::string url;
        std::optional<RemoteImportError::Kind> kind;  // none: a loading error
        std::string description;                      // empty: checked below
    };
    const std::vector<Case> cases = {
        {https("/missing.txt"), RemoteImportError::Kind::httpStatus, "Remote blocklist returned HTTP 404."},
        {https("/over-cap"), RemoteImportError::Kind::payloadTooLarge,
         "Blocklist exceeds 15 MB safety cap (15728641 bytes)."},
        // No length announced: the transfer stops as soon as the cap is passed.
        {https("/stream-over-cap"), RemoteImportError::Kind::payloadTooLarge, ""},
        // A redirect to http is refused, although the plain server would serve the list.
        {https("/to-http"), std::nullopt, ""},
    };
    for (const Case& c : cases) {
        try {
            BlocklistEngine::fetchRemoteBlocklist(c.url);
            ADD_FAILURE() << "downloaded " << c.url;
        } catch (const RemoteImportError& error) {
            ASSERT_TRUE(c.kind.has_value()) << c.url << ": " << error.description();
            EXPECT_EQ(error.kind(), *c.kind) << c.url;
            if (!c.description.empty()) {
                EXPECT_EQ(error.description(), c.description);
            }
            if (error.kind() == RemoteImportError::Kind::httpStatus) {
                EXPECT_EQ(error.status(), 404);
            }
            if (error.kind() == RemoteImportError::Kind::payloadTooLarge) {
                EXPECT_GT(error.byteCount(), cap);
                EXPECT_LE(error.byteCount(), cap + 64 * 1024) << "received far past the cap";
            }
        } catch (const URLLoadingError& error) {
            EXPECT_FALSE(c.kind.has_value()) << c.url << ": " << error.description();
            EXPECT_EQ(error.curlCode(), CURLE_UNSUPPORTED_PROTOCOL) << error.description();
        }
    }
}

// Addresses that are not https with a host fail before any request: the http ones
// point at the plain server, which would have served the list.
TEST_F(RemoteBlocklistDownload, RejectsAddressesBeforeSending) {
    const std::vector<std::string> addresses = {
        http("/hosts.txt"),
        "  " + http("/hosts.txt") + "  ",
        "HTTP://127.0.0.1:" + std::to_string(server_->ports()[1]) + "/hosts.txt",
        "ftp://lists.example/hosts",
        "file:///etc/hosts",
        "lists.example/hosts",
        "https://",
        "https:///hosts",
        "https:/127.0.0.1/hosts",
        "https://?x",
        "https://lists example/hosts",
        "",
    };
    for (const std::string& address : addresses) {
        try {
            BlocklistEngine::fetchRemoteBlocklist(address);
            ADD_FAILURE() << "downloaded " << address;
        } catch (const RemoteImportError& error) {
            EXPECT_EQ(error.kind(), RemoteImportError::Kind::invalidURL) << address;
            EXPECT_EQ(error.urlText(), address);
            EXPECT_EQ(error.description(), "Invalid blocklist URL: " + address);
        } catch (const std::exception& error) {
            ADD_FAILURE() << address << ": " << error.what();
        }
    }
}

// Verification stays on: without the test CA the server is not trusted.
TEST_F(RemoteBlocklistDownload, VerifiesTheServer) {
    ::unsetenv("SSL_CERT_FILE");
    try {
        BlocklistEngine::fetchRemoteBlocklist(https("/hosts.txt"));
        ADD_FAILURE() << "an untrusted server was accepted";
    } catch (const URLLoadingError& error) {
        EXPECT_EQ(error.curlCode(), CURLE_PEER_FAILED_VERIFICATION) << error.description();
    }
    // The CA in a hashed folder named by SSL_CERT_DIR is trusted as well.
    ::setenv("SSL_CERT_DIR", authority_->caDirectory().c_str(), 1);
    EXPECT_EQ(BlocklistEngine::fetchRemoteBlocklist(https("/hosts.txt")).suffixBlocks.size(), 3u);
    ::unsetenv("SSL_CERT_DIR");
}
