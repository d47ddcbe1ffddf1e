/*
 * Builds property-list values and turns a tree of them into XML text. Each factory fills one
 * alternative of the variant value_, and that alternative alone decides which element is written.
 * xml() puts down the fixed header, then walks the tree depth first, appending to one shared
 * string and indenting by depth. Text and keys both pass through escaped(), which refuses what XML
 * cannot hold before replacing markup characters.
 */
#include "ZembKit/core/Support/ZembPropertyList.hpp"

#include <algorithm>

#include "ZembKit/core/Support/ZembNumberFormat.hpp"
#include "ZembKit/core/Support/ZembUTF8.hpp"

namespace {

// XML 1.0 carries tab, line feed and carriage return among the C0 controls, and
// neither U+FFFE nor U+FFFF.
bool isXMLText(const std::string& text) {
    // Validity comes first because the searches below compare raw bytes and count on whole,
    // well-formed sequences.
    if (!ZembUTF8::isValid(text))
        return false;
    // Read as unsigned, so bytes of multi-byte characters (0x80 and up) are not mistaken for
    // control characters.
    for (unsigned char c : text) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    // In valid UTF-8 the byte EF can only start a sequence, so a match here is a real U+FFFE or
    // U+FFFF and never straddles two characters.
    return text.find("\xEF\xBF\xBE") == std::string::npos && text.find("\xEF\xBF\xBF") == std::string::npos;
}

std::string escaped(const std::string& text) {
    // The message carries a lossy decoding, so it stays valid UTF-8 even when the text is refused
    // for being ill-formed.
    if (!isXMLText(text))
        throw ZembPropertyListError("The text \"" + ZembUTF8::lossyDecode(text) +
                                    "\" cannot be written as XML.");
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Quotes need no escape because the result goes between tags, not into an attribute value.
        // Working character by character also keeps "&lt;" in the input literal: it comes out as
        // "&amp;lt;".
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

ZembPropertyList ZembPropertyList::string(std::string text) {
    ZembPropertyList out;
    out.value_ = std::move(text);
    return out;
}

ZembPropertyList ZembPropertyList::integer(std::int64_t value) {
    ZembPropertyList out;
    out.value_ = value;
    return out;
}

ZembPropertyList ZembPropertyList::boolean(bool value) {
    ZembPropertyList out;
    // Kept apart from the integer alternative: true is written as "<true/>", whereas integer(1)
    // gives "<integer>1</integer>".
    out.value_ = value;
    return out;
}

ZembPropertyList ZembPropertyList::array(Array elements) {
    ZembPropertyList out;
    out.value_ = std::move(elements);
    return out;
}

ZembPropertyList ZembPropertyList::dictionary(Dictionary entries) {
    ZembPropertyList out;
    out.value_ = std::move(entries);
    return out;
}

std::string ZembPropertyList::xml() const {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    struct Writer {
        static void write(const ZembPropertyList& node, int depth, std::string& out) {
            const std::string indent(static_cast<std::size_t>(depth), '\t');
            if (const auto* text = std::get_if<std::string>(&node.value_)) {
                out += indent + "<string>" + escaped(*text) + "</string>\n";
            } else if (const auto* number = std::get_if<std::int64_t>(&node.value_)) {
                out += indent + "<integer>" + ZembNumberFormat::integer(*number) + "</integer>\n";
            } else if (const auto* flag = std::get_if<bool>(&node.value_)) {
                out += indent + (*flag ? "<true/>\n" : "<false/>\n");
            } else if (const auto* elements = std::get_if<Array>(&node.value_)) {
                // An empty array becomes a single self-closing element, and the early return skips
                // the opening and closing tags.
                if (elements->empty()) {
                    out += indent + "<array/>\n";
                    return;
                }
                out += indent + "<array>\n";
                for (const ZembPropertyList& element : *elements)
                    write(element, depth + 1, out);
                out += indent + "</array>\n";
            } else {
                const auto& entries = std::get<Dictionary>(node.value_);
                if (entries.empty()) {
                    out += indent + "<dict/>\n";
                    return;
                }
                // UTF-8 byte order is code-point order.
                std::vector<const std::pair<std::string, ZembPropertyList>*> sorted;
                // Sorts pointers instead of copying whole subtrees; they stay valid because
                // entries is not changed while they are in use.
                for (const auto& entry : entries)
                    sorted.push_back(&entry);
                std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
                out += indent + "<dict>\n";
                for (std::size_t i = 0; i < sorted.size(); ++i) {
                    // Sorting has put equal keys side by side, so comparing neighbours finds every
                    // duplicate. The key can go into the message undecoded, since its twin has
                    // just passed escaped().
                    if (i > 0 && sorted[i - 1]->first == sorted[i]->first)
                        throw ZembPropertyListError("The key \"" + sorted[i]->first + "\" appears twice.");
                    out += indent + "\t<key>" + escaped(sorted[i]->first) + "</key>\n";
                    write(sorted[i]->second, depth + 1, out);
                }
                out += indent + "</dict>\n";
            }
        }
    };
    // out is local, so when a nested value throws, the caller gets the exception and no partial
    // document.
    Writer::write(*this, 0, out);
    out += "</plist>\n";
    return out;
}
