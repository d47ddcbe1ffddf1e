#pragma once

// A planted fault for the include-direction check: wire includes a forwarder header.
#include "dns-core/wire/DNSMessage.hpp"
#include "dns-core/forwarder/LocalDNSProxyServer.hpp"
