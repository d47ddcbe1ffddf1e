/*
 * Turns the data of one record into a line of text. formatRData checks that the data lie inside
 * the message and hands them to formatTyped, which picks a layout by type number. Each formatter
 * returns nothing when the data do not fit its layout, and that one signal leads to the
 * hexadecimal dump, so a caller gets text in every case. Reading goes through DNSWireReader over
 * the whole message, with offsets counted from the message's start and not from the data's,
 * because compressed names point back into earlier parts.
 */
#include "dns-core/wire/DNSRecordFormatter.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "dns-core/wire/DNSRecordType.hpp"
#include "dns-core/wire/DNSWireReader.hpp"

namespace {

constexpr std::size_t hexDumpLimit = 32;

void appendNumber(std::uint64_t value, std::string& text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
    // out of room.
    char digits[20];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

void appendDottedQuad(std::span<const std::uint8_t> bytes, std::string& text) {
    // Reads four bytes unchecked; callers must pass at least that many.
    for (std::size_t i = 0; i < 4; ++i) {
        if (i > 0)
            text.push_back('.');
        appendNumber(bytes[i], text);
    }
}

std::string hexFallback(const DNSWireReader& reader, std::size_t rdataStart, std::uint16_t rdLength) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    // Callers keep the data inside the message; a range that is not is shown as far as it goes.
    const std::size_t available = rdataStart <= reader.size() ? reader.size() - rdataStart : 0;
    // The smallest of the three limits wins: 40 declared bytes with 10 left in the message show
    // 10.
    const std::size_t shown = std::min({std::size_t{rdLength}, hexDumpLimit, available});
    std::string text = "0x";
    // Room for "0x", two digits a byte and the three UTF-8 bytes of the ellipsis.
    text.reserve(2 + 2 * shown + 3);
    for (const auto byte : reader.bytes(rdataStart, shown).value_or(std::span<const std::uint8_t>())) {
        text.push_back(hexDigits[byte >> 4]);
        text.push_back(hexDigits[byte & 0x0F]);
    }
    // This looks at the declared length, not at the number of bytes shown. Exactly 32 bytes get no
    // ellipsis, 33 do.
    if (rdLength > hexDumpLimit)
        text.append("\xE2\x80\xA6");
    return text;
}

// Length-prefixed strings between position and end, stopping at the first one that would
// run past end. Calls visit(bytes) for each.
template <class Visit>
void forEachCharacterString(const DNSWireReader& reader, std::size_t position, std::size_t end, Visit visit) {
    // The bytes 03 61 62 63 are one string, "abc", and move position by 4. A zero length byte is
    // visited as an empty string and moves it by 1, so the loop always advances.
    while (position < end) {
        const auto length = reader.u8(position);
        if (!length || position + 1 + *length > end)
            return;
        const auto bytes = reader.bytes(position + 1, *length);
        if (!bytes)
            return;
        visit(*bytes);
        position += 1 + *length;
    }
}

bool appendName(const DNSWireReader& reader, std::size_t offset, std::string& text,
                std::size_t* nextOffset = nullptr) {
    // Callers pass text that already holds earlier fields, so they depend on the name being added
    // at its end.
    const auto name = reader.readName(offset, &text);
    // Stored even when reading failed; callers must look at the returned flag before using it.
    if (nextOffset)
        *nextOffset = name.value;
    return name.ok();
}

std::optional<std::string> formatSOA(const DNSWireReader& reader, std::size_t start, std::size_t end) {
    std::string text;
    std::size_t next = 0;
    if (!appendName(reader, start, text, &next))
        return std::nullopt;
    text.push_back(' ');
    if (!appendName(reader, next, text, &next))
        return std::nullopt;
    // Names are read against the message and not against end, so next can lie past it. That is
    // tested first because the unsigned subtraction would wrap. The 20 bytes are five 32-bit
    // numbers.
    if (next > end || end - next < 20)
        return std::nullopt;
    // Serial, refresh, retry, expire and minimum, in wire order as RFC 1035 lays them down.
    for (std::size_t field = 0; field < 5; ++field) {
        const auto value = reader.u32(next + 4 * field);
        if (!value)
            return std::nullopt;
        text.push_back(' ');
        appendNumber(*value, text);
    }
    return text;
}

void appendHTTPSParameter(const DNSWireReader& reader, std::uint16_t key, std::size_t valueStart,
                          std::uint16_t length, std::string& items) {
    const std::size_t valueEnd = valueStart + length;
    // itemStart lies before the separating space and keyStart after it, so an item can be
    // withdrawn together with its space, or rewritten with the space kept.
    const std::size_t itemStart = items.size();
    if (!items.empty())
        items.push_back(' ');
    const std::size_t keyStart = items.size();
    switch (key) {
        case 1: {
            items.append("alpn=");
            bool any = false;
            // The value 02 68 32 02 68 33 becomes "alpn=h2,h3". The flag decides on the comma,
            // since items may already hold other parameters.
            forEachCharacterString(reader, valueStart, valueEnd, [&](std::span<const std::uint8_t> id) {
                if (any)
                    items.push_back(',');
                DNSWireReader::appendText(id, items);
                any = true;
            });
            // Without a single identifier the whole item goes, its leading space included, so no
            // bare "alpn=" is left.
            if (!any)
                items.resize(itemStart);
            return;
        }
        case 3:
            // The two bytes are read before the length is tested, but are used only if the value
            // is exactly two bytes long: 01 BB gives "port=443".
            if (const auto port = reader.u16(valueStart); length == 2 && port) {
                items.append("port=");
                appendNumber(*port, items);
                return;
            }
            break;
        case 4:
            // The value must be a whole number of addresses: 8 bytes give two joined by a comma,
            // while 0 or 6 bytes go to the generic form below.
            if (length >= 4 && length % 4 == 0) {
                if (const auto hints = reader.bytes(valueStart, length)) {
                    items.append("ipv4hint=");
                    for (std::size_t i = 0; i < length; i += 4) {
                        if (i > 0)
                            items.push_back(',');
                        appendDottedQuad(hints->subspan(i, 4), items);
                    }
                    return;
                }
            }
            break;
        case 5:
            items.append("ech=");
            // Just the size is shown, so a 70-byte value reads "ech=70B".
            appendNumber(length, items);
            items.push_back('B');
            return;
        case 6:
            // The same rule as for IPv4 hints, with 16 bytes an address.
            if (length >= 16 && length % 16 == 0) {
                if (const auto hints = reader.bytes(valueStart, length)) {
                    items.append("ipv6hint=");
                    for (std::size_t i = 0; i < length; i += 16) {
                        if (i > 0)
                            items.push_back(',');
                        items.append(DNSWireCodec::formatIPv6(hints->subspan(i, 16)));
                    }
                    return;
                }
            }
            break;
        default:
            break;
    }
    // Reached by keys without a case above and by values whose length does not suit their key. Key
    // 2 with an empty value gives "key2=0B".
    items.resize(keyStart);
    items.append("key");
    appendNumber(key, items);
    items.push_back('=');
    appendNumber(length, items);
    items.push_back('B');
}

std::optional<std::string> formatHTTPS(const DNSWireReader& reader, std::size_t start, std::size_t end) {
    const auto priority = reader.u16(start);
    std::string target;
    std::size_t position = 0;
    if (!priority || !appendName(reader, start + 2, target, &position))
        return std::nullopt;

    std::string text;
    appendNumber(*priority, text);
    text.push_back(' ');
    // The root target decodes to empty text and is written as a dot, so the data 00 01 00 read "1
    // .".
    text.append(target.empty() ? "." : target);

    std::string items;
    // position < end is tested first, since the target name may have run past end and the
    // subtraction would then wrap. Four bytes are a key and a length, the least a parameter can
    // take.
    while (position < end && end - position >= 4) {
        const auto key = reader.u16(position);
        const auto length = reader.u16(position + 2);
        if (!key || !length)
            break;
        const std::size_t valueStart = position + 4;
        // A parameter that overruns the data ends the list; the ones before it are still shown.
        if (valueStart + *length > end)
            break;
        appendHTTPSParameter(reader, *key, valueStart, *length, items);
        position = valueStart + *length;
    }
    if (!items.empty()) {
        text.push_back(' ');
        text.append(items);
    }
    return text;
}

std::optional<std::string> formatCAA(const DNSWireReader& reader, std::size_t start, std::size_t end) {
    const auto flags = reader.u8(start);
    const auto tagLength = reader.u8(start + 1);
    if (!flags || !tagLength || *tagLength == 0)
        return std::nullopt;
    // The tag starts after the flags and length bytes. For "issue" the tag length is 5 and the
    // value starts at start + 7; it has no length of its own and takes everything up to end.
    const std::size_t tagEnd = start + 2 + *tagLength;
    if (tagEnd > end)
        return std::nullopt;
    const auto tag = reader.bytes(start + 2, *tagLength);
    const auto value = reader.bytes(tagEnd, end - tagEnd);
    if (!tag || !value)
        return std::nullopt;

    // Flags 0, tag "issue" and value "ca.example" give 0 issue "ca.example".
    std::string text;
    appendNumber(*flags, text);
    text.push_back(' ');
    DNSWireReader::appendText(*tag, text);
    text.append(" \"");
    DNSWireReader::appendText(*value, text);
    text.push_back('"');
    return text;
}

std::optional<std::string> formatTyped(std::uint16_t typeRaw, const DNSWireReader& reader, std::size_t start,
                                       std::uint16_t rdLength) {
    // An offset in the message, one past the data. The length tests below ask for the fixed fields
    // plus at least one byte of name: 3 for MX and HTTPS, 7 for SRV.
    const std::size_t end = start + rdLength;
    switch (typeRaw) {
        case DNSRecordType::a:
            // Four bytes may be readable in the message even if the data are shorter, so the
            // declared length must match as well.
            if (const auto bytes = reader.bytes(start, 4); rdLength == 4 && bytes) {
                std::string text;
                appendDottedQuad(*bytes, text);
                return text;
            }
            return std::nullopt;
        case DNSRecordType::ns:
        case DNSRecordType::cname:
        case DNSRecordType::ptr:
        {
            std::string text;
            if (!appendName(reader, start, text))
                return std::nullopt;
            return text;
        }
        case DNSRecordType::soa:
            return formatSOA(reader, start, end);
        case DNSRecordType::mx: {
            const auto preference = reader.u16(start);
            if (rdLength < 3 || !preference)
                return std::nullopt;
            std::string text;
            appendNumber(*preference, text);
            text.push_back(' ');
            if (!appendName(reader, start + 2, text))
                return std::nullopt;
            return text;
        }
        case DNSRecordType::txt: {
            std::string text;
            bool first = true;
            // TXT does not fall back to hexadecimal: strings before a malformed one are kept, and
            // data without a readable string give empty text.
            forEachCharacterString(reader, start, end, [&](std::span<const std::uint8_t> string) {
                if (!first)
                    text.push_back(' ');
                DNSWireReader::appendText(string, text);
                first = false;
            });
            return text;
        }
        case DNSRecordType::aaaa:
            if (const auto bytes = reader.bytes(start, 16); rdLength == 16 && bytes) {
                return DNSWireCodec::formatIPv6(*bytes);
            }
            return std::nullopt;
        case DNSRecordType::srv: {
            const auto priority = reader.u16(start);
            const auto weight = reader.u16(start + 2);
            const auto port = reader.u16(start + 4);
            if (rdLength < 7 || !priority || !weight || !port)
                return std::nullopt;
            std::string text;
            // Each number brings its own trailing space, so the target follows directly, as in "10
            // 5 5060 sip.example".
            for (const auto value : {*priority, *weight, *port}) {
                appendNumber(value, text);
                text.push_back(' ');
            }
            if (!appendName(reader, start + 6, text))
                return std::nullopt;
            return text;
        }
        case DNSRecordType::https:
            if (rdLength < 3)
                return std::nullopt;
            return formatHTTPS(reader, start, end);
        case DNSRecordType::caa:
            if (rdLength < 2)
                return std::nullopt;
            return formatCAA(reader, start, end);
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string DNSWireCodec::formatRData(std::uint16_t typeRaw, std::span<const std::uint8_t> fullPacket,
                                      std::size_t rdataStart, std::uint16_t rdLength) {
    const DNSWireReader reader(fullPacket);
    // formatTyped computes its end from these two values, so the range is checked before it runs.
    // A range outside the message goes straight to the dump, which cuts it to what exists.
    if (reader.contains(rdataStart, rdLength)) {
        if (auto text = formatTyped(typeRaw, reader, rdataStart, rdLength))
            return std::move(*text);
    }
    return hexFallback(reader, rdataStart, rdLength);
}

std::string DNSWireCodec::formatIPv6(std::span<const std::uint8_t> bytes) {
    // inet_ntop takes no input length and reads 16 bytes, so the count has to be checked before
    // the call.
    if (bytes.size() != 16)
        return "::";
    // Holds the longest IPv6 text and its terminating zero. The result is the shortened form, such
    // as "2001:db8::1".
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET6, bytes.data(), text, sizeof text))
        return "::";
    return std::string(text, strnlen(text, sizeof text));
}
