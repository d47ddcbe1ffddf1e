#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dns-core/config/NetworkManagerSource.hpp"

// NetworkManager read over D-Bus ("org.freedesktop.NetworkManager"), one short connection
// per reading. Each reading gives nothing when the bus or the service is not there.
class NetworkManagerBus final : public NetworkManagerSource {
public:
    // The system bus.
    NetworkManagerBus() = default;
    // Another bus, given by its D-Bus address ("unix:path=…"); tests serve a fixture there.
    explicit NetworkManagerBus(std::string busAddress);

    std::optional<std::string> primaryAccessPointSSID() override;
    std::optional<std::vector<std::string>> activeConnectionNames() override;
    std::optional<std::vector<NetworkManagerVPNConnection>> vpnConnections() override;

private:
    std::optional<std::string> busAddress_;
};
