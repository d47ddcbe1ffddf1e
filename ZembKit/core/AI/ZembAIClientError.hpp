#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"

// The AI chat client's failures, shown to the user as one sentence in their language.
// The agent engine raises and shows the same errors.
class ZembAIClientError : public std::exception {
public:
    enum class Kind { appBudgetExceeded, insufficientCredits, httpError, invalidEndpoint, missingAPIKey, emptyResponse };

    static ZembAIClientError appBudgetExceeded(std::optional<std::string> app, std::optional<std::string> detail);
    static ZembAIClientError insufficientCredits(std::optional<std::string> detail);
    // Status 0: the back end failed inside a successful answer (a streamed error) and gave
    // no HTTP status; the text is then the message alone.
    static ZembAIClientError httpError(long statusCode, std::string message);
    static ZembAIClientError invalidEndpoint() { return ZembAIClientError(Kind::invalidEndpoint); }
    static ZembAIClientError missingAPIKey() { return ZembAIClientError(Kind::missingAPIKey); }
    static ZembAIClientError emptyResponse() { return ZembAIClientError(Kind::emptyResponse); }

    Kind kind() const { return kind_; }
    const std::optional<std::string>& app() const { return app_; }
    const std::optional<std::string>& detail() const { return detail_; }
    long statusCode() const { return statusCode_; }
    const std::string& message() const { return message_; }

    std::string localizedDescription(ZembLanguage language) const;
    // The text in the interface language as it is when asked.
    std::string errorDescription() const { return localizedDescription(ZembLanguage::current()); }
    // The English text, fixed when the error was made.
    const char* what() const noexcept override { return english_.c_str(); }

    // "appBudgetExceeded", "missingAPIKey", …
    static std::string_view kindName(Kind kind);

    bool operator==(const ZembAIClientError& other) const {
        return kind_ == other.kind_ && app_ == other.app_ && detail_ == other.detail_ &&
               statusCode_ == other.statusCode_ && message_ == other.message_;
    }

private:
    explicit ZembAIClientError(Kind kind, std::optional<std::string> app = std::nullopt,
                               std::optional<std::string> detail = std::nullopt, long statusCode = 0,
                               std::string message = {});

    Kind kind_;
    std::optional<std::string> app_;
    std::optional<std::string> detail_;
    long statusCode_ = 0;
    std::string message_;
    std::string english_;
};
