// Includes that point down the layers, which the check accepts.
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
#include "dns-core/wire/DNSMessage.hpp"
