#include "ZembKit/core/Support/ZembJSON.hpp"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "ZembKit/core/Support/ZembUUID.hpp"

namespace ZembJSON {

// Invalid UTF-8 in a value is replaced rather than thrown, so a stray byte from outside
// input can never make a whole file unwritable.
std::string pretty(const nlohmann::json& value) {
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<nlohmann::json> parse(std::string_view text) {
    return parse(text, maximumDepth);
}

std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth) {
    // Measured before any value is built: nlohmann's parser itself would build the whole
    // depth first, and every value of a flat array.
    if (nestsDeeperThan(text, maxDepth) || costsMoreThanAllowed(text))
        return std::nullopt;
    try {
        nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_discarded())
            return std::nullopt;
        return value;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

namespace {

// What one value costs once built, in glibc's allocations on a 64-bit system: its slot in
// an array (16 bytes, up to twice that while the array grows) or its member node in an
// object (tree links, key and value), and what a string, an object or an array holds
// beside. A string longer than the small-string buffer holds its characters too.
constexpr std::size_t arraySlot = 32;
constexpr std::size_t memberNode = 96;
constexpr std::size_t stringBody = 48;
constexpr std::size_t objectBody = 64;
constexpr std::size_t arrayBody = 32;
constexpr std::size_t inlineStringLength = 15;

std::size_t characterBytes(std::size_t length) {
    return length > inlineStringLength ? length + 1 + 16 : 0;
}

}  // namespace

std::size_t builtBytes(std::string_view text) {
    // The containers open at each point of the scan: true for an object.
    std::vector<bool> inObject;
    bool expectingKey = false;
    bool inScalar = false;
    std::size_t bytes = 0;
    const auto valueStarts = [&](std::size_t body) {
        bytes += body + (inObject.empty() ? 16 : inObject.back() ? 0 : arraySlot);
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            inScalar = false;
            const std::size_t start = at + 1;
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\')
                    ++at;
            }
            const std::size_t length = std::min(at, text.size()) - start;
            if (expectingKey) {
                bytes += memberNode + characterBytes(length);
                expectingKey = false;
            } else {
                valueStarts(stringBody + characterBytes(length));
            }
        } else if (c == '{' || c == '[') {
            inScalar = false;
            valueStarts(c == '{' ? objectBody : arrayBody);
            inObject.push_back(c == '{');
            expectingKey = c == '{';
        } else if (c == '}' || c == ']') {
            inScalar = false;
            if (!inObject.empty())
                inObject.pop_back();
            expectingKey = false;
        } else if (c == ',') {
            inScalar = false;
            expectingKey = !inObject.empty() && inObject.back();
        } else if (c == ':' || c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            inScalar = false;
        } else if (!inScalar) {
            // A number, true, false or null: its slot only.
            inScalar = true;
            valueStarts(0);
        }
    }
    return bytes;
}

bool costsMoreThanAllowed(std::string_view text) {
    return builtBytes(text) > builtBytesAllowance + maximumBuiltBytesPerByte * text.size();
}

void release(nlohmann::json& value) noexcept {
    using json = nlohmann::json;
    // The last leaf, again and again: a scalar or an empty container frees without allocating.
    while (value.is_structured() && !value.empty()) {
        json* parent = &value;
        for (;;) {
            json& last = parent->is_array() ? parent->get_ref<json::array_t&>().back()
                                            : parent->get_ref<json::object_t&>().rbegin()->second;
            if (last.is_structured() && !last.empty()) {
                parent = &last;
                continue;
            }
            if (parent->is_array()) {
                parent->get_ref<json::array_t&>().pop_back();
            } else {
                json::object_t& members = parent->get_ref<json::object_t&>();
                members.erase(std::prev(members.end()));
            }
            break;
        }
    }
    value = nullptr;
}

namespace {

// Builds the tree of a text as nlohmann's own reader does, except for the top-level
// members its EntryReader streams or passes over.
class EntryStreamer final : public nlohmann::json_sax<nlohmann::json> {
public:
    using json = nlohmann::json;

    explicit EntryStreamer(EntryReader& reader) : reader_(reader) {}
    ~EntryStreamer() override {
        release(entry_);
        release(root_);
    }
    json take() { return std::move(root_); }

    bool null() override { return scalar(json(nullptr)); }
    bool boolean(bool value) override { return scalar(json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return scalar(json(value)); }
    bool string(string_t& value) override { return scalar(json(std::move(value))); }
    bool binary(binary_t&) override { return false; }  // never in JSON text
    bool start_object(std::size_t) override { return open(json::value_t::object); }
    bool start_array(std::size_t) override { return open(json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    bool key(string_t& key) override {
        if (skipped_ > 0)
            return true;
        if (atTopMember()) {
            key_ = key;
            mode_ = !reader_.reads(key) ? Mode::skip : reader_.streams(key) ? Mode::stream : Mode::keep;
            if (mode_ == Mode::skip)
                return true;
        }
        // A later member of the same name replaces the earlier, as nlohmann's reader does.
        slot_ = &(*open_.back().value)[key];
        return true;
    }

private:
    enum class Mode { keep, stream, skip };
    struct Frame {
        json* value;     // the container being built; nothing for a streamed list
        bool streaming;  // a top-level list whose entries go to the reader
    };

    bool atTopMember() const { return open_.size() == 1 && open_.front().value == &root_ && root_.is_object(); }

    json* put(json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *open_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return std::exchange(slot_, nullptr);
    }

    bool scalar(json&& value) {
        if (skipped_ > 0 || (atTopMember() && mode_ == Mode::skip))
            return true;
        if (!open_.empty() && open_.back().streaming)
            reader_.entry(key_, index_++, value);
        else
            put(std::move(value));
        return true;
    }

    bool open(json::value_t type) {
        if (skipped_ > 0 || (atTopMember() && mode_ == Mode::skip)) {
            ++skipped_;
            return true;
        }
        if (!open_.empty() && open_.back().streaming) {
            entry_ = json(type);
            open_.push_back({&entry_, false});
            return true;
        }
        if (atTopMember() && mode_ == Mode::stream && type == json::value_t::array) {
            put(json::array());
            reader_.begin(key_);
            index_ = 0;
            open_.push_back({nullptr, true});
            return true;
        }
        json* at = put(json(type));
        open_.push_back({at, false});
        return true;
    }

    bool close() {
        if (skipped_ > 0) {
            --skipped_;
            return true;
        }
        const Frame done = open_.back();
        open_.pop_back();
        if (done.value == &entry_) {
            reader_.entry(key_, index_++, entry_);
            release(entry_);
        }
        return true;
    }

    EntryReader& reader_;
    json root_;
    json entry_;
    std::vector<Frame> open_;
    json* slot_ = nullptr;
    std::size_t skipped_ = 0;
    std::string key_;
    Mode mode_ = Mode::keep;
    std::size_t index_ = 0;
};

}  // namespace

std::optional<nlohmann::json> parseEntries(std::string_view text, EntryReader& reader) {
    if (nestsDeeperThan(text, maximumDepth) || costsMoreThanAllowed(text))
        return std::nullopt;
    EntryStreamer streamer(reader);
    if (!nlohmann::json::sax_parse(text, &streamer))
        return std::nullopt;
    return streamer.take();
}

bool nestsDeeperThan(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace ZembJSON

namespace ZembJSON {

void throwDecodingError(const nlohmann::json& at, const std::string& message) {
    throw nlohmann::json::other_error::create(599, message, &at);
}

double finiteNumber(double value) {
    if (!std::isfinite(value))
        throw nlohmann::json::other_error::create(
            598, "Unable to encode " + std::to_string(value) + " directly in JSON.", static_cast<const nlohmann::json*>(nullptr));
    return value;
}

double finiteFloat(float value) {
    finiteNumber(value);
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, written.ptr, widened);
    return widened;
}

std::string writableUUID(std::string_view id) {
    std::optional<std::string> canonical = zembCanonicalUUID(id);
    if (!canonical)
        throw nlohmann::json::other_error::create(
            597, "Unable to encode the id \"" + std::string(id) + "\": not a UUID.",
            static_cast<const nlohmann::json*>(nullptr));
    return *canonical;
}

}  // namespace ZembJSON
