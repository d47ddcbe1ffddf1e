/*
 * Builds raw DNS messages by appending to one byte vector, and converts between bytes and hex
 * text. The writers return the object, so a message is a chain of calls whose order is the wire
 * order. Wider fields are composed from narrower ones down to u8(), which gives network byte order
 * whatever the host's.
 */
#include "dns-core/tests/support/DNSTestMessage.hpp"

#include <stdexcept>

// The counts are written as given and never compared with the sections that follow, so a test can
// announce more or fewer records than it appends. The six 16-bit fields make 12 bytes, so a first
// question's name starts at offset 12.
DNSTestMessage& DNSTestMessage::header(std::uint16_t id, std::uint16_t flags, std::uint16_t qdCount,
                                       std::uint16_t anCount, std::uint16_t nsCount, std::uint16_t arCount) {
    return u16(id).u16(flags).u16(qdCount).u16(anCount).u16(nsCount).u16(arCount);
}

DNSTestMessage& DNSTestMessage::u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
}

DNSTestMessage& DNSTestMessage::u16(std::uint16_t value) {
    // High byte first: 0x0102 is appended as 01 02.
    return u8(value >> 8).u8(value & 0xFF);
}

DNSTestMessage& DNSTestMessage::u32(std::uint32_t value) {
    return u16(value >> 16).u16(value & 0xFFFF);
}

DNSTestMessage& DNSTestMessage::bytes(std::initializer_list<std::uint8_t> values) {
    bytes_.insert(bytes_.end(), values);
    return *this;
}

DNSTestMessage& DNSTestMessage::bytes(const std::vector<std::uint8_t>& values) {
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
}

DNSTestMessage& DNSTestMessage::text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
}

// Writes each label as a length byte and its characters: "a.bc" becomes 01 61 02 62 63 00. Label
// lengths are not checked against the 63-byte limit of DNS.
DNSTestMessage& DNSTestMessage::name(std::string_view dotted) {
    while (!dotted.empty()) {
        const auto dot = dotted.find('.');
        const auto label = dotted.substr(0, dot);
        u8(static_cast<std::uint8_t>(label.size())).text(label);
        // Without a further dot the rest becomes empty and the loop ends; a trailing dot has the
        // same effect, so "a." and "a" give the same bytes.
        dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
    }
    return u8(0);
}

DNSTestMessage& DNSTestMessage::pointer(std::uint16_t offset) {
    // The two top bits mark a compression pointer and leave 14 for the offset, so it must not
    // exceed 0x3FFF. Offset 12 gives c0 0c.
    return u16(0xC000 | offset);
}

DNSTestMessage& DNSTestMessage::question(std::string_view dotted, std::uint16_t type, std::uint16_t qClass) {
    return name(dotted).u16(type).u16(qClass);
}

DNSTestMessage& DNSTestMessage::recordFixed(std::uint16_t type, std::uint16_t recordClass, std::uint32_t ttl,
                                            std::uint16_t rdLength) {
    // rdLength is taken on trust: the caller appends the record data, of that length or
    // deliberately of another.
    return u16(type).u16(recordClass).u32(ttl).u16(rdLength);
}

DNSTestMessage& DNSTestMessage::zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, 0);
    return *this;
}

std::vector<std::uint8_t> bytesFromHex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none is waiting, since 0 is a valid digit.
    int high = -1;
    for (const char c : hex) {
        if (c == ' ' || c == '\n')
            continue;
        int value;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            throw std::invalid_argument("not hexadecimal: " + std::string(hex));
        }
        if (high < 0) {
            high = value;
        } else {
            // For "c0", 12 << 4 | 0 gives 192.
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    // A digit still waiting means the last byte is incomplete.
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits: " + std::string(hex));
    return bytes;
}

std::string hexFromBytes(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const auto byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 0xF]);
    }
    return hex;
}

void PrintTo(const DNSWireError& error, std::ostream* stream) {
    *stream << error.description();
}
