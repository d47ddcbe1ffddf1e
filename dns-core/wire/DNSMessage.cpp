/*
 * Turns a record into a display row and a header's four RCODE bits into a response code, servFail
 * when unknown.
 */
#include "dns-core/wire/DNSMessage.hpp"

#include "ZembKit/core/Support/ZembUUID.hpp"

DNSResponseCode DNSHeader::responseCode() const {
    return DNSResponseCode::fromRaw(rawRCode()).value_or(DNSResponseCode::servFail);
}

DNSAnswerDisplay DNSResourceRecord::displayEntry() const {
    return DNSAnswerDisplay{
        .id = zembMakeUUID(), .name = name, .typeName = typeName(), .ttl = ttl, .value = formattedValue};
}
