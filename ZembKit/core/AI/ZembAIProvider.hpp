#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The kind of chat back end an AI feature talks to, with its defaults. The defaults are
// computed on every read: the gateway's endpoint follows a changed gateway base at once.
class ZembAIProvider {
public:
    enum Value { ollamaLocal, openAI, zembrakorCredits };

    static constexpr std::string_view openAIEndpoint = "https://api.openai.com/v1/chat/completions";
    static constexpr std::string_view gatewayChatPath = "/v1/ai/chat/completions";

    constexpr ZembAIProvider(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases() { return {ollamaLocal, openAI, zembrakorCredits}; }
    // Exact, case-sensitive match of a raw value.
    static std::optional<ZembAIProvider> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string displayName() const { return displayName(ZembLanguage::current()); }
    std::string displayName(ZembLanguage language) const;
    std::string defaultEndpoint() const;
    std::string defaultModel() const;

private:
    Value value_;
};
