#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dns-core/wire/DNSWireError.hpp"

// The one place where the engine reads bytes of a DNS message: every read is checked
// against the message's end and reports a miss as an empty result, never a read
// outside the buffer. Callers turn a miss into the DNSWireError their step defines.
class DNSWireReader {
public:
    // What follows a name: a question's type and class; a record's type, class, TTL and
    // data length.
    static constexpr std::size_t questionFixedLength = 4;
    static constexpr std::size_t recordFixedLength = 10;

    explicit DNSWireReader(std::span<const std::uint8_t> message) noexcept : message_(message) {}

    std::span<const std::uint8_t> message() const noexcept { return message_; }
    std::size_t size() const noexcept { return message_.size(); }

    // True when the count bytes from offset lie inside the message.
    bool contains(std::size_t offset, std::size_t count) const noexcept {
        return offset <= message_.size() && count <= message_.size() - offset;
    }

    std::optional<std::uint8_t> u8(std::size_t offset) const noexcept {
        if (!contains(offset, 1))
            return std::nullopt;
        return message_[offset];
    }
    std::optional<std::uint16_t> u16(std::size_t offset) const noexcept {
        if (!contains(offset, 2))
            return std::nullopt;
        return static_cast<std::uint16_t>(message_[offset] << 8 | message_[offset + 1]);
    }
    std::optional<std::uint32_t> u32(std::size_t offset) const noexcept {
        if (!contains(offset, 4))
            return std::nullopt;
        return static_cast<std::uint32_t>(message_[offset]) << 24 |
               static_cast<std::uint32_t>(message_[offset + 1]) << 16 |
               static_cast<std::uint32_t>(message_[offset + 2]) << 8 | message_[offset + 3];
    }
    std::optional<std::span<const std::uint8_t>> bytes(std::size_t offset, std::size_t count) const noexcept {
        if (!contains(offset, count))
            return std::nullopt;
        return message_.subspan(offset, count);
    }

    // A decoded name: the offset after it, or why it cannot be read.
    struct NameResult {
        std::optional<DNSWireError::Kind> failure;
        // The offset just past the name in the message on success; the error's payload otherwise.
        std::size_t value = 0;

        bool ok() const { return !failure; }
        DNSWireError error() const { return DNSWireError(*failure, value); }
    };

    // Decodes the (possibly compressed) name at offset and, when text is given, appends
    // its labels joined by "." in lower case (full Unicode mapping), without a trailing
    // dot. Bounded: at most 255 bytes in wire form (so at most 127 labels) and 64 pointer
    // jumps per name.
    NameResult readName(std::size_t offset, std::string* text) const;

    // Steps over the name at offset without following its pointer: the offset after it,
    // or nothing when it runs past the end or holds a label type that is not in use.
    std::optional<std::size_t> skipName(std::size_t offset) const noexcept {
        while (true) {
            const auto byte = u8(offset);
            if (!byte)
                return std::nullopt;
            if (*byte == 0)
                return offset + 1;
            if (*byte >= 0xC0)
                return contains(offset, 2) ? std::optional(offset + 2) : std::nullopt;
            if (*byte > 63)
                return std::nullopt;
            offset += 1 + *byte;
        }
    }

    // Appends bytes as UTF-8 text, each ill-formed sequence (maximal subpart) replaced by
    // U+FFFD.
    static void appendText(std::span<const std::uint8_t> bytes, std::string& text);

private:
    std::span<const std::uint8_t> message_;
};
