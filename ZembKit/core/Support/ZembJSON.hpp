#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The JSON forms the system writes: keys sorted (nlohmann::json keeps objects in a
// sorted map), pretty with two spaces for files people read, compact for lines.
namespace ZembJSON {

std::string pretty(const nlohmann::json& value);
std::string compact(const nlohmann::json& value);
// Compact, keys in the order they were written: the form suite applications exchange.
std::string compact(const nlohmann::ordered_json& value);
// Arrays and objects nest at most this deep in what parse(text) takes: every file the
// programs read comes through it, and deeper nesting would cost memory without bound
// (tens of bytes for each byte of brackets) and then the stack of the recursive readers.
inline constexpr std::size_t maximumDepth = 128;

// What parse(text) may hold in memory beyond the text: this many times the text's size and
// an allowance that small texts never reach. A value costs tens of bytes however short its
// text, so a long flat array of tiny values ("[0,0,…]", "[{},{},…]") would cost 20 to 35
// bytes for each byte of the file: such a text is refused before anything is built.
inline constexpr std::size_t maximumBuiltBytesPerByte = 8;
inline constexpr std::size_t builtBytesAllowance = std::size_t{64} << 20;

// Nothing when the text is not JSON, nests deeper than maximumDepth, or would cost more
// memory than the limit above; never throws, not even when memory runs out.
std::optional<nlohmann::json> parse(std::string_view text);
// As parse, with another limit: for text from other programs.
std::optional<nlohmann::json> parse(std::string_view text, std::size_t maxDepth);
// Whether arrays and objects in the text nest deeper than maxDepth, told from the text alone
// (brackets inside strings do not count) without building anything: why parse refused it.
bool nestsDeeperThan(std::string_view text, std::size_t maxDepth);
// About how many bytes of memory parse would build for the text (its values, their
// strings and containers), told from the text alone without building anything.
std::size_t builtBytes(std::string_view text);
// Whether builtBytes passes the limit for a text of this size: why parse refused it.
bool costsMoreThanAllowed(std::string_view text);

// Empties a value without allocating. nlohmann's destructor moves a container's children
// to a stack on the heap first, which ends the program (an exception out of a destructor)
// when memory has run out: a tree that may be freed then goes through this first.
void release(nlohmann::json& value) noexcept;
// Releases a tree so when it goes out of scope, however the scope ends.
class Releasing {
public:
    explicit Releasing(nlohmann::json& tree) : tree_(tree) {}
    ~Releasing() { release(tree_); }
    Releasing(const Releasing&) = delete;
    Releasing& operator=(const Releasing&) = delete;

private:
    nlohmann::json& tree_;
};

// How parseEntries reads the members of a top-level object.
class EntryReader {
public:
    virtual ~EntryReader() = default;
    // Whether a member is read at all; one that is not is passed over and never built.
    virtual bool reads(std::string_view key) const = 0;
    // Whether the entries of a member's array go one by one to entry() as each is read,
    // instead of into the tree, which then holds an empty array under the key.
    virtual bool streams(std::string_view key) const = 0;
    // The array of a streamed member begins (again, when the key is met twice: the
    // later array replaces the earlier, as in parse).
    virtual void begin(std::string_view key) = 0;
    // One entry, whole; the reader may take its parts (it is released afterwards).
    virtual void entry(std::string_view key, std::size_t index, nlohmann::json& value) = 0;
};

// As parse(text), but the entries of the members that `reader` streams are never held
// together, and the members it does not read are never built: a file of a million entries
// costs the entries as the reader keeps them, not a tree of them beside the text. A text
// whose value is no object is parsed whole. Nothing when the text is not JSON or parse
// would refuse it (entries may have been read by then); throws std::bad_alloc when memory
// runs out, with every tree it built freed.
std::optional<nlohmann::json> parseEntries(std::string_view text, EntryReader& reader);

}  // namespace ZembJSON

namespace ZembJSON {

// A decoded value outside its type's domain (an unknown raw value, a malformed UUID,
// a number out of range): nlohmann's other_error, so one catch of
// nlohmann::json::exception covers every decoding failure.
[[noreturn]] void throwDecodingError(const nlohmann::json& at, const std::string& message);

// A number to write: NaN and infinity have no JSON form (the library would write null,
// which no reader takes back), so they fail the encoding with other_error instead.
double finiteNumber(double value);
// A 32-bit number to write, as the double its shortest text names (0.1f writes 0.1,
// not 0.10000000149011612); fails like finiteNumber.
double finiteFloat(float value);
// An id to write, as the canonical upper-case UUID text. Anything the readers would
// refuse (ZembJSONReader::uuid) fails the encoding with other_error instead, so no
// record is written that the next load would throw away.
std::string writableUUID(std::string_view id);

}  // namespace ZembJSON
