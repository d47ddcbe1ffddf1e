#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// Failures around running tools. The runner itself raises only `cancelled`; callers
// raise the other two (a tool the locator could not find, a tool that failed).
class ZembProcessError : public std::exception {
public:
    enum class Kind { binaryNotFound, nonZeroExit, cancelled };

    static ZembProcessError binaryNotFound(std::string name);
    static ZembProcessError nonZeroExit(std::int32_t code, std::string stderr);
    static ZembProcessError cancelled();

    Kind kind() const { return kind_; }
    // The payloads: the executable's name for binaryNotFound; code and stderr text for nonZeroExit.
    const std::string& name() const { return text_; }
    const std::string& stderrText() const { return text_; }
    std::int32_t code() const { return code_; }

    // In the interface language current at the moment of the call.
    std::string description() const;
    std::string description(ZembLanguage language) const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    ZembProcessError(Kind kind, std::string text, std::int32_t code);

    Kind kind_;
    std::string text_;
    std::int32_t code_ = 0;
    std::string what_;
};
