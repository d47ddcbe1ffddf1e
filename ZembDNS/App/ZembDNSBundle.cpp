/*
 * Uses the single-instance bus name as the kit's identifier, so the two cannot drift apart.
 */
#include "ZembDNS/App/ZembDNSBundle.hpp"

#include "ZembDNS/App/ZembDNSSingleInstance.hpp"

namespace ZembDNSBundle {

ZembBundle identity() {
    return {ZembDNSSingleInstance::busName, "ZembDNS", {"ruv.idazezodu.zembdns-app"}};
}

}  // namespace ZembDNSBundle
