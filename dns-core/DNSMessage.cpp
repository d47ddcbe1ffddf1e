/*
 * Gives a header's response code and a record's display form.
 */
#include "dns-core/DNSMessage.hpp"

DNSResponseCode DNSHeader::responseCode() const {
    // fromRaw knows 0 to 5, so a raw 9 becomes servFail.
    return DNSResponseCode::fromRaw(rawRCode()).value_or(DNSResponseCode::servFail);
}

DNSAnswerDisplay DNSResourceRecord::displayEntry() const {
    return DNSAnswerDisplay{
        .id = ZembUUID(), .name = name, .typeName = typeName(), .ttl = ttl, .value = formattedValue};
}
