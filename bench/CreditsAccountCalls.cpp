// 100 profile fetches in a row from the loopback HTTPS fake gateway: every call should ride
// one TLS connection, at a median of at most 2 ms. Prints the figures; exits 1 when a goal
// is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ZembKit/core/Credits/ZembCreditsAccountManager.hpp"
#include "ZembKit/core/tests/support/ZembTestFakeGateway.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

int main() {
    ZembTestFakeGateway gateway;
    ::setenv("SSL_CERT_FILE", gateway.caCertificate().c_str(), 1);
    gateway.setReply("GET /v1/me", {{"json", {{"email", "bench@example.com"}, {"available_micros", 5000000}}}});
    ZembTestFolder folder("zemb-credits-bench");
    ZembCreditsAccountManager manager(std::filesystem::path(folder.path()), std::nullopt, gateway.baseURL());
    if (!manager.saveToken("tok"))
        return 1;

    manager.fetchProfileAndWait();  // the handshake, outside the figures
    std::vector<double> milliseconds;
    for (int call = 0; call < 100; ++call) {
        const auto start = std::chrono::steady_clock::now();
        manager.fetchProfileAndWait();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    const double median = (milliseconds[49] + milliseconds[50]) / 2;
    const std::size_t connections = gateway.connectionCount();
    std::printf("profile fetches: 100, median %.3f ms, p90 %.3f ms, max %.3f ms, TLS connections %zu\n", median,
                milliseconds[89], milliseconds.back(), connections);
    return median <= 2.0 && connections == 1 ? 0 : 1;
}
