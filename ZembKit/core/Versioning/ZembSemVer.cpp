/*
 * Parses, prints, bumps and compares three-part versions and decides whether a release step is
 * allowed. Text enters through parsing(), which cuts it at the dots and hands each piece to
 * component(). validateTransition() computes the permitted successor with bumped() and, when the
 * target differs, uses the distance between the versions only to choose which ZembSemVerError to
 * throw. JSON decoding takes another path through integerField() and can yield negative
 * components, which text parsing refuses.
 */
#include "ZembKit/core/Versioning/ZembSemVer.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <stdexcept>

#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// Indexed by the enum's numeric value in both directions, so the order must match
// ZembVersionBumpKind::Value.
constexpr std::array<std::string_view, 4> bumpKindRawValues = {"build", "patch", "minor", "major"};

// An optional single sign, then decimal digits only; the value must fit and not be negative.
std::optional<std::int64_t> component(std::string_view piece) {
    bool negative = false;
    if (!piece.empty() && (piece.front() == '+' || piece.front() == '-')) {
        negative = piece.front() == '-';
        piece.remove_prefix(1);
    }
    // Catches an empty piece, as in "1..2", and a lone sign.
    if (piece.empty())
        return std::nullopt;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    // Read as unsigned first: 9223372036854775808 fits here and is refused by the limit check
    // below, while a still larger value such as 2^64 makes from_chars report an error.
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), magnitude);
    if (error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    // "-0" is accepted as 0; "-1" is not.
    if (negative)
        return magnitude == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::int64_t incremented(std::int64_t value) {
    // Adding 1 to the largest value would be undefined behaviour for a signed integer.
    if (value == std::numeric_limits<std::int64_t>::max())
        throw std::overflow_error("version component " + std::to_string(value) + " has no successor");
    return value + 1;
}

// Decoded versions may hold any values, so the difference is taken without overflow.
bool risesByTwoOrMore(std::int64_t from, std::int64_t to) {
    // From 1 to 3 the difference is 2, so true; from 1 to 2, false. Unsigned subtraction gives the
    // right distance even from the smallest to the largest 64-bit value, where a signed one would
    // overflow.
    return to > from && static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from) >= 2;
}

// Stricter than the release record's reader: a missing key throws from at(), and 1.0 is refused
// because it is stored as a float.
std::int64_t integerField(const nlohmann::json& json, const char* key) {
    const nlohmann::json& value = json.at(key);
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw nlohmann::json::type_error::create(302, std::string(key) + " is out of range", &json);
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be an integer", &json);
    return value.get<std::int64_t>();
}

}  // namespace

std::string_view ZembVersionBumpKind::rawValue() const {
    return bumpKindRawValues[value_];
}

std::optional<ZembVersionBumpKind> ZembVersionBumpKind::fromRaw(std::string_view raw) {
    for (std::size_t i = 0; i < bumpKindRawValues.size(); ++i) {
        if (bumpKindRawValues[i] == raw)
            return ZembVersionBumpKind(static_cast<Value>(i));
    }
    return std::nullopt;
}

const std::vector<ZembVersionBumpKind>& ZembVersionBumpKind::allCases() {
    static const std::vector<ZembVersionBumpKind> cases = {build, patch, minor, major};
    return cases;
}

void nlohmann::adl_serializer<ZembVersionBumpKind>::to_json(nlohmann::json& json, ZembVersionBumpKind kind) {
    json = std::string(kind.rawValue());
}

// Returns the kind instead of filling a reference because the class has no default constructor. A
// value that is not a string already throws in get().
ZembVersionBumpKind nlohmann::adl_serializer<ZembVersionBumpKind>::from_json(const nlohmann::json& json) {
    if (auto kind = ZembVersionBumpKind::fromRaw(json.get<std::string>()))
        return *kind;
    throw nlohmann::json::type_error::create(302, "unknown version bump kind", &json);
}

ZembSemVerError::ZembSemVerError(Kind kind, std::string text, std::string from, std::string to,
                                 ZembVersionBumpKind expected)
    : kind_(kind), text_(std::move(text)), from_(std::move(from)), to_(std::move(to)), expected_(expected) {
    // Built from the members, since the parameters have been moved from; storing the result lets
    // what() return a pointer without allocating.
    switch (kind_) {
        case Kind::invalidFormat:
            description_ = "Invalid SemVer 2.0.0 string: '" + text_ + "' (expected MAJOR.MINOR.PATCH).";
            break;
        case Kind::downgradeNotAllowed:
            description_ = "Version downgrade blocked: " + from_ + " -> " + to_ + ".";
            break;
        case Kind::multiStepJumpBlocked:
            description_ = "Multi-step version jump blocked by Zembrakor policy: " + from_ + " -> " + to_ +
                           ". Only +1 increments are permitted.";
            break;
        case Kind::unexpectedBumpKind:
            description_ = "Transition " + from_ + " -> " + to_ + " does not match requested '" +
                           std::string(expected_.rawValue()) + "' bump.";
            break;
    }
}

ZembSemVerError ZembSemVerError::invalidFormat(std::string text) {
    return ZembSemVerError(Kind::invalidFormat, std::move(text), {}, {}, ZembVersionBumpKind::build);
}

ZembSemVerError ZembSemVerError::downgradeNotAllowed(std::string from, std::string to) {
    return ZembSemVerError(Kind::downgradeNotAllowed, {}, std::move(from), std::move(to),
                           ZembVersionBumpKind::build);
}

ZembSemVerError ZembSemVerError::multiStepJumpBlocked(std::string from, std::string to) {
    return ZembSemVerError(Kind::multiStepJumpBlocked, {}, std::move(from), std::move(to),
                           ZembVersionBumpKind::build);
}

ZembSemVerError ZembSemVerError::unexpectedBumpKind(ZembVersionBumpKind expected, std::string from,
                                                    std::string to) {
    return ZembSemVerError(Kind::unexpectedBumpKind, {}, std::move(from), std::move(to), expected);
}

ZembSemVer::ZembSemVer(std::int64_t major, std::int64_t minor, std::int64_t patch)
    : major(major < 0 ? 0 : major), minor(minor < 0 ? 0 : minor), patch(patch < 0 ? 0 : patch) {}

std::optional<ZembSemVer> ZembSemVer::parsing(std::string_view input) {
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(input);
    // A view into the named copy above, which has to outlive the loop.
    std::string_view text = trimmed;
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V'))
        text.remove_prefix(1);
    std::array<std::int64_t, 3> parts{};
    std::size_t count = 0;
    for (;;) {
        std::size_t dot = text.find('.');
        std::string_view piece = text.substr(0, dot);
        if (count == parts.size())
            return std::nullopt;
        auto value = component(piece);
        if (!value)
            return std::nullopt;
        parts[count++] = *value;
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    if (count != parts.size())
        return std::nullopt;
    return ZembSemVer(parts[0], parts[1], parts[2]);
}

ZembSemVer ZembSemVer::parse(std::string_view text) {
    if (auto version = parsing(text))
        return *version;
    throw ZembSemVerError::invalidFormat(std::string(text));
}

std::string ZembSemVer::description() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// From 1.4.2, patch gives 1.4.3, minor 1.5.0 and major 2.0.0: the parts below the raised one
// restart at 0. A build bump returns an equal version, so validateTransition() accepts that kind
// only when nothing changed.
ZembSemVer ZembSemVer::bumped(ZembVersionBumpKind kind) const {
    ZembSemVer next = *this;
    switch (kind) {
        case ZembVersionBumpKind::build:
            break;
        case ZembVersionBumpKind::patch:
            next.patch = incremented(patch);
            break;
        case ZembVersionBumpKind::minor:
            next.minor = incremented(minor);
            next.patch = 0;
            break;
        case ZembVersionBumpKind::major:
            next.major = incremented(major);
            next.minor = 0;
            next.patch = 0;
            break;
    }
    return next;
}

void ZembSemVer::validateTransition(const ZembSemVer& from, const ZembSemVer& to, ZembVersionBumpKind kind) {
    // Comparison goes by major, then minor, then patch. Past this point the target is equal or
    // higher, so the first part that differs is known to rise.
    if (to < from)
        throw ZembSemVerError::downgradeNotAllowed(from.description(), to.description());
    try {
        if (to == from.bumped(kind))
            return;
    } catch (const std::overflow_error&) {
        // No successor exists, so no step of this kind can match; judge the jump below.
    }
    // A lower part counts only when the parts above it are equal, as it may restart otherwise.
    // 1.2.3 to 1.5.0 is a multi-step jump; 1.2.3 to 1.3.5 is not, because minor rises by one and
    // patch is not compared, so it ends as unexpectedBumpKind.
    bool multiStep =
        risesByTwoOrMore(from.major, to.major) ||
        (to.major == from.major && risesByTwoOrMore(from.minor, to.minor)) ||
        (to.major == from.major && to.minor == from.minor && risesByTwoOrMore(from.patch, to.patch));
    if (multiStep)
        throw ZembSemVerError::multiStepJumpBlocked(from.description(), to.description());
    throw ZembSemVerError::unexpectedBumpKind(kind, from.description(), to.description());
}

void to_json(nlohmann::json& json, const ZembSemVer& version) {
    // A list of pairs that each start with a string is taken as an object, not as an array.
    json = {{"major", version.major}, {"minor", version.minor}, {"patch", version.patch}};
}

void from_json(const nlohmann::json& json, ZembSemVer& version) {
    version.major = integerField(json, "major");
    version.minor = integerField(json, "minor");
    version.patch = integerField(json, "patch");
}
