#include "ZembDNS/ViewModel/VEZIzarevViewModel.hpp"

#include "ZembKit/core/Logging/ZembAppLogger.hpp"

// Connections to the upstream opened on the network the machine had before a change, or
// before it slept, may lead nowhere now (another route, a NAT that forgot them) while
// looking open: they are closed at once, and the next query opens a new one rather than
// waiting for a reply that will not come. Runs on the watch's thread; the resolver and
// the logger take calls from any thread.
void VEZIzarevViewModel::watchNetworkChanges() {
    networkWatch_ = std::make_unique<NetworkChangeWatch>(
        [resolver = std::weak_ptr<EncryptedDNSResolver>(resolver_), logger = logger_](NetworkChangeWatch::Event event) {
            const auto held = resolver.lock();
            if (!held)
                return;
            held->dropConnections();
            if (logger)
                logger->info(event == NetworkChangeWatch::Event::wokeFromSleep
                                 ? "Woke from sleep: upstream connections closed, the next query opens a new one"
                                 : "Network changed: upstream connections closed, the next query opens a new one",
                             "upstream");
        },
        environment_.systemBusAddress);
}
