/*
 * Draws nonzero 16-bit IDs from a random device kept separately for each thread.
 */
#include "dns-core/wire/DNSTransactionID.hpp"

#include <random>

std::uint16_t DNSTransactionID::random() {
    static thread_local std::random_device source;
    std::uniform_int_distribution<unsigned> below65535(0, 65534);
    return static_cast<std::uint16_t>(below65535(source) + 1);
}
