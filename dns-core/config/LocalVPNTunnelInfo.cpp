/*
 * Judges from the status text alone, ignoring case, whether a VPN service is up.
 */
#include "dns-core/config/LocalVPNTunnelInfo.hpp"

#include "ZembKit/core/Support/ZembUnicode.hpp"

bool LocalVPNTunnelInfo::isConnected() const {
    std::string lowered = ZembUnicode::lowercased(status);
    // "disconnected" itself contains "connected", hence the second search.
    return lowered.find("connected") != std::string::npos && lowered.find("disconnected") == std::string::npos;
}
