/*
 * Decodes domain names out of raw DNS messages and turns label bytes into valid UTF-8. readName()
 * walks labels and compression pointers from a given offset and passes each label to
 * appendLabel(), which lower-cases ASCII letters and leaves labels with other bytes to
 * appendText(). A read ends either with an error kind and its detail, or with the offset just
 * behind the name.
 */
#include "dns-core/DNSWireReader.hpp"

#include <array>

namespace {

constexpr std::size_t maxLabels = 128;
// Sizes the array of visited targets and bounds the search through it: 64 pointers are followed, a
// 65th is an error.
constexpr std::size_t maxPointerJumps = 64;
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

inline char lowerASCII(std::uint8_t byte) {
    return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
}

// Appends text and lower-cases the ASCII letters it added. UTF-8 lead and continuation
// bytes are all 0x80 or above, so byte-wise folding never touches them.
void appendLabel(std::span<const std::uint8_t> label, std::string& text) {
    bool ascii = true;
    for (const auto byte : label)
        ascii = ascii && byte < 0x80;
    const std::size_t start = text.size();
    // A pure ASCII label keeps its length and is copied in one pass. Otherwise the text can grow,
    // since one bad byte becomes a three-byte replacement character, so the slow path folds up to
    // the final text.size().
    if (ascii) {
        text.resize(start + label.size());
        for (std::size_t i = 0; i < label.size(); ++i)
            text[start + i] = lowerASCII(label[i]);
        return;
    }
    DNSWireReader::appendText(label, text);
    for (std::size_t i = start; i < text.size(); ++i)
        text[i] = lowerASCII(static_cast<std::uint8_t>(text[i]));
}

}  // namespace

// Appends to text without clearing it, so after an error the labels read so far remain there. With
// a null text the name is only walked and checked. The root name, a single zero byte, appends
// nothing.
DNSWireReader::NameResult DNSWireReader::readName(std::size_t offset, std::string* text) const {
    using Kind = DNSWireError::Kind;
    std::array<std::uint16_t, maxPointerJumps> targets;
    std::size_t jumps = 0;
    std::size_t labels = 0;
    std::size_t returnOffset = 0;
    const std::size_t end = message_.size();

    while (true) {
        if (offset >= end)
            return {Kind::labelOutOfBounds, offset};
        const std::uint8_t byte = message_[offset];
        if (byte == 0)
            return {std::nullopt, jumps > 0 ? returnOffset : offset + 1};

        switch (byte >> 6) {
            case 0b00: {
                // The top two bits are 00 here, so a label has 1 to 63 bytes. A labelEnd equal to
                // end passes, but the next round then fails because the terminating zero is
                // absent.
                const std::size_t labelEnd = offset + 1 + byte;
                if (labelEnd > end)
                    return {Kind::labelOutOfBounds, offset};
                if (labels == maxLabels)
                    return {Kind::compressionLoopDetected, labelEnd};
                if (text) {
                    if (labels > 0)
                        text->push_back('.');
                    appendLabel(message_.subspan(offset + 1, byte), *text);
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
                // Six bits of this byte and eight of the next form the offset: 0xC0 0x0C gives 12.
                // The largest value, 0x3FFF, fits the 16-bit targets.
                const std::size_t target = static_cast<std::size_t>(byte & 0x3F) << 8 | message_[offset + 1];
                if (target >= end)
                    return {Kind::compressionPointerOutOfBounds, target};
                bool followedBefore = false;
                for (std::size_t i = 0; i < jumps; ++i)
                    followedBefore = followedBefore || targets[i] == target;
                // Targets may lie ahead or behind, so a loop shows only by repetition: a pointer
                // at 12 to 12 is followed once and refused the second time.
                if (followedBefore || jumps == maxPointerJumps)
                    return {Kind::compressionLoopDetected, target};
                // The caller goes on behind the first pointer, two bytes long, wherever later
                // jumps lead.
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
            text.append(replacementCharacter);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        std::size_t matched = 0;
        while (matched < needed && next < count && bytes[next] >= low && bytes[next] <= high) {
            // The narrowed range excludes overlong forms, surrogates and values above U+10FFFF,
            // and holds for the first continuation byte only. For E2 82 41, 82 matches and 41 does
            // not: one replacement character is written and reading resumes at 41.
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
        i = next;
    }
}
