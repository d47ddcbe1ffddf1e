/*
 * Decodes names from a message and turns raw bytes into valid UTF-8. One loop in readName follows
 * labels and pointers and passes each label to appendLabel when text is wanted; labels with
 * non-ASCII bytes go on through appendText, and the whole name is then lower-cased at the end.
 * Failures come back as a kind and a number, and the caller's string may by then hold the labels
 * read before the failure.
 */
#include "dns-core/wire/DNSWireReader.hpp"

#include <array>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// Also the size of the list of followed targets, so a 65th jump is refused before it could be
// stored.
constexpr std::size_t maxPointerJumps = 64;
// A name's length in wire form, labels and their length bytes and the root's 0 (RFC 1035
// section 2.3.4). Without it one message can repeat an 8 KB name thousands of times.
constexpr std::size_t maxNameWireLength = 255;
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// Appends a label's text. ASCII labels are folded here (A-Z); for any other the result is
// false and the caller lower-cases the whole name with the full Unicode mapping.
bool appendLabel(std::span<const std::uint8_t> label, std::string& text) {
    bool ascii = true;
    for (const std::uint8_t byte : label)
        ascii &= byte < 0x80;
    if (!ascii) {
        DNSWireReader::appendText(label, text);
        return false;
    }
    const std::size_t start = text.size();
    text.append(reinterpret_cast<const char*>(label.data()), label.size());
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] + ('a' - 'A'));
    }
    return true;
}

}  // namespace

DNSWireReader::NameResult DNSWireReader::readName(std::size_t offset, std::string* text) const {
    using Kind = DNSWireError::Kind;
    // Left uninitialised; only the first jumps entries are ever read. A target has 14 bits, so it
    // fits.
    std::array<std::uint16_t, maxPointerJumps> targets;
    std::size_t jumps = 0;
    std::size_t labels = 0;
    std::size_t wireLength = 1;  // the root's 0
    std::size_t returnOffset = 0;
    const std::size_t end = message_.size();
    // Text the caller already had in the string stays out of the final lower-casing.
    const std::size_t textStart = text ? text->size() : 0;
    bool ascii = true;

    while (true) {
        if (offset >= end)
            return {Kind::labelOutOfBounds, offset};
        const std::uint8_t byte = message_[offset];
        if (byte == 0) {
            // ascii turns false only where text is given, so text is not null here.
            if (!ascii) {
                std::string lowered = ZembUnicode::lowercased(std::string_view(*text).substr(textStart));
                text->replace(textStart, std::string::npos, lowered);
            }
            // After a jump the name ends behind its first pointer, not where the root byte was
            // found.
            return {std::nullopt, jumps > 0 ? returnOffset : offset + 1};
        }

        switch (byte >> 6) {
            case 0b00: {
                const std::size_t labelEnd = offset + 1 + byte;
                if (labelEnd > end)
                    return {Kind::labelOutOfBounds, offset};
                // Counted before the label is appended. Three 63-byte labels give 1 + 3 * 64 =
                // 193; a fourth of 61 bytes reaches 255 and passes, one of 62 fails.
                wireLength += 1 + byte;
                if (wireLength > maxNameWireLength)
                    return {Kind::nameTooLong, offset};
                if (text) {
                    if (labels > 0)
                        text->push_back('.');
                    // appendLabel stands left of && so that it still runs once ascii is false;
                    // swapped, later labels would be dropped.
                    ascii = appendLabel(message_.subspan(offset + 1, byte), *text) && ascii;
                }
                ++labels;
                offset = labelEnd;
                break;
            }
            case 0b01:
            case 0b10:
                return {Kind::invalidLabelLength, byte};
            default: {
                if (offset + 1 >= end)
                    return {Kind::compressionPointerOutOfBounds, offset};
                // The low 6 bits and the next byte form the target: 0xC0 0x0C gives 12.
                const std::size_t target = static_cast<std::size_t>(byte & 0x3F) << 8 | message_[offset + 1];
                if (target >= end)
                    return {Kind::compressionPointerOutOfBounds, target};
                bool followedBefore = false;
                // Targets may point forwards, so loops are found by repetition: a pointer at 12 to
                // 12 is followed once, then reported.
                for (std::size_t i = 0; i < jumps; ++i)
                    followedBefore = followedBefore || targets[i] == target;
                if (followedBefore || jumps == maxPointerJumps)
                    return {Kind::compressionLoopDetected, target};
                if (jumps == 0)
                    returnOffset = offset + 2;
                targets[jumps++] = static_cast<std::uint16_t>(target);
                offset = target;
                break;
            }
        }
    }
}

void DNSWireReader::appendText(std::span<const std::uint8_t> bytes, std::string& text) {
    const std::size_t count = bytes.size();
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            text.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        // Well-formed sequences (Unicode table 3-7): the continuation count and the
        // allowed range of the first continuation byte depend on the lead byte.
        std::size_t needed = 0;
        // This range applies to the first continuation byte only; the loop below widens it again
        // after a match.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            needed = 1;
        } else if (lead == 0xE0) {
            needed = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            needed = 2;
        } else if (lead == 0xED) {
            needed = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            needed = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            needed = 3;
        } else if (lead == 0xF4) {
            needed = 3, high = 0x8F;
        } else {
            // A stray continuation byte, or one that can't start a sequence, is replaced on its
            // own.
            text.append(replacementCharacter);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        std::size_t matched = 0;
        while (matched < needed && next < count && bytes[next] >= low && bytes[next] <= high) {
            low = 0x80;
            high = 0xBF;
            ++next;
            ++matched;
        }
        if (matched == needed) {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), next - i);
        } else {
            // The lead byte and the continuation bytes that fit form one maximal subpart.
            text.append(replacementCharacter);
        }
        // At least one byte past i, so the loop advances. The byte that did not fit is read again
        // as a lead: E2 82 41 gives one replacement, then "A".
        i = next;
    }
}
