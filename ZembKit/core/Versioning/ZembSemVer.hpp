#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The kind of release step a new version claims to be.
class ZembVersionBumpKind {
public:
    enum Value : std::uint8_t { build, patch, minor, major };

    constexpr ZembVersionBumpKind(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // "build", "patch", "minor", "major"
    std::string_view rawValue() const;
    static std::optional<ZembVersionBumpKind> fromRaw(std::string_view raw);
    static const std::vector<ZembVersionBumpKind>& allCases();

private:
    Value value_;
};

// Serialized as the raw value; any other text fails to decode.
template <>
struct nlohmann::adl_serializer<ZembVersionBumpKind> {
    static void to_json(nlohmann::json& json, ZembVersionBumpKind kind);
    static ZembVersionBumpKind from_json(const nlohmann::json& json);
};

template <>
struct std::hash<ZembVersionBumpKind> {
    std::size_t operator()(ZembVersionBumpKind kind) const noexcept { return static_cast<std::size_t>(kind); }
};

// A rejected version text or release step. Descriptions are English only: they go to
// logs and release tooling, not to the user.
class ZembSemVerError : public std::exception {
public:
    enum class Kind { invalidFormat, downgradeNotAllowed, multiStepJumpBlocked, unexpectedBumpKind };

    static ZembSemVerError invalidFormat(std::string text);
    static ZembSemVerError downgradeNotAllowed(std::string from, std::string to);
    static ZembSemVerError multiStepJumpBlocked(std::string from, std::string to);
    static ZembSemVerError unexpectedBumpKind(ZembVersionBumpKind expected, std::string from, std::string to);

    Kind kind() const { return kind_; }
    // invalidFormat: the rejected text; the transition cases: empty.
    const std::string& text() const { return text_; }
    const std::string& from() const { return from_; }
    const std::string& to() const { return to_; }
    // Only meaningful for unexpectedBumpKind.
    ZembVersionBumpKind expected() const { return expected_; }

    std::string description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    bool operator==(const ZembSemVerError& other) const {
        return kind_ == other.kind_ && text_ == other.text_ && from_ == other.from_ && to_ == other.to_ &&
               (kind_ != Kind::unexpectedBumpKind || expected_ == other.expected_);
    }

private:
    ZembSemVerError(Kind kind, std::string text, std::string from, std::string to,
                    ZembVersionBumpKind expected);

    Kind kind_;
    std::string text_;
    std::string from_;
    std::string to_;
    ZembVersionBumpKind expected_ = ZembVersionBumpKind::build;
    std::string description_;
};

// A plain MAJOR.MINOR.PATCH version and the release policy: a new version may move
// only one step up, in the way the requested kind of bump says.
struct ZembSemVer {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    ZembSemVer() = default;
    // Negative components become 0.
    ZembSemVer(std::int64_t major, std::int64_t minor, std::int64_t patch);

    // Nothing unless the text (trimmed, one leading "v" or "V" allowed) is exactly three
    // non-negative decimal integers; pre-release and build suffixes are refused.
    static std::optional<ZembSemVer> parsing(std::string_view text);
    // As parsing(), but throws invalidFormat quoting the text as passed.
    static ZembSemVer parse(std::string_view text);

    // "1.4.0"
    std::string description() const;
    // The successor for a kind of bump; throws std::overflow_error when the component
    // to raise already holds the largest value.
    ZembSemVer bumped(ZembVersionBumpKind kind) const;

    // Returns when `to` is exactly `from` bumped by `kind`; throws ZembSemVerError otherwise.
    static void validateTransition(const ZembSemVer& from, const ZembSemVer& to, ZembVersionBumpKind kind);

    friend bool operator==(const ZembSemVer&, const ZembSemVer&) = default;
    friend std::strong_ordering operator<=>(const ZembSemVer&, const ZembSemVer&) = default;
};

// Decoding takes the three integers as they are, without clamping.
void to_json(nlohmann::json& json, const ZembSemVer& version);
void from_json(const nlohmann::json& json, ZembSemVer& version);

template <>
struct std::hash<ZembSemVer> {
    std::size_t operator()(const ZembSemVer& version) const noexcept {
        std::size_t seed = std::hash<std::int64_t>{}(version.major);
        for (std::int64_t part : {version.minor, version.patch})
            seed ^= std::hash<std::int64_t>{}(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};
