#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

// The host of the vendor's account portal, named in several texts.
inline constexpr std::string_view zembCreditsPortalHost = "portal.zembrakor.example";

// The credits account's failures. errorDescription() reads the interface language when it
// is called, so a held error follows a language change.
class ZembCreditsError : public std::exception {
public:
    enum class Kind {
        insufficientCredits,
        serverError,
        signInFailed,
        invalidGatewayURL,
        notSignedIn,
        unauthorized,
        signInTimedOut,
        signInCancelled,
    };

    static ZembCreditsError insufficientCredits(std::optional<std::int64_t> availableMicros);
    static ZembCreditsError serverError(std::int64_t status, std::string message);
    static ZembCreditsError signInFailed(std::string message);
    static ZembCreditsError invalidGatewayURL() { return ZembCreditsError(Kind::invalidGatewayURL); }
    static ZembCreditsError notSignedIn() { return ZembCreditsError(Kind::notSignedIn); }
    static ZembCreditsError unauthorized() { return ZembCreditsError(Kind::unauthorized); }
    static ZembCreditsError signInTimedOut() { return ZembCreditsError(Kind::signInTimedOut); }
    static ZembCreditsError signInCancelled() { return ZembCreditsError(Kind::signInCancelled); }

    Kind kind() const { return kind_; }
    std::optional<std::int64_t> availableMicros() const { return availableMicros_; }
    std::int64_t status() const { return status_; }
    const std::string& message() const { return message_; }

    std::string errorDescription() const;
    // The English description, fixed when the error was made.
    const char* what() const noexcept override { return english_.c_str(); }

    // "serverError", "notSignedIn", …
    static std::string_view kindName(Kind kind);

private:
    explicit ZembCreditsError(Kind kind, std::optional<std::int64_t> availableMicros = std::nullopt,
                              std::int64_t status = 0, std::string message = {});

    Kind kind_;
    std::optional<std::int64_t> availableMicros_;
    std::int64_t status_ = 0;
    std::string message_;
    std::string english_;
};

// The full text of any failure the credits account passes on: its own errors, the
// transport's, a reply that did not decode, or anything else thrown (library words in
// English included: for logs and the probe).
std::string zembCreditsErrorDescription(const std::exception_ptr& error);
// The text a user is shown for it, in the interface language: the credits errors' own
// descriptions, a short sentence for the others, whose full text goes to the log.
std::string zembCreditsUserFacingDescription(const std::exception_ptr& error);
