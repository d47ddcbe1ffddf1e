/*
 * Turns a failed AI request into an error value that can describe itself in English or Turkish.
 * The factories fix the kind and keep just the data that kind needs; the constructor then stores
 * these and renders the English text once. localizedDescription builds the text for a requested
 * language from the same stored fields, so one error can be shown in either language later.
 * kindName gives a fixed identifier that doesn't depend on language.
 */
#include "ZembKit/core/AI/ZembAIClientError.hpp"

#include "ZembKit/core/Credits/ZembCreditsError.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembUnicode.hpp"

namespace {

// Appends the detail in parentheses after trimming it: "Limit reached." with " daily \n" gives
// "Limit reached. (daily)". An absent detail and one of whitespace alone both leave the text
// unchanged, so empty parentheses never appear.
std::string withDetail(std::string text, const std::optional<std::string>& detail) {
    if (!detail)
        return text;
    const std::string trimmed = ZembUnicode::trimmingWhitespaceAndNewlines(*detail);
    return trimmed.empty() ? text : text + " (" + trimmed + ")";
}

}  // namespace

ZembAIClientError::ZembAIClientError(Kind kind, std::optional<std::string> app, std::optional<std::string> detail,
                                     long statusCode, std::string message)
    : kind_(kind), app_(std::move(app)), detail_(std::move(detail)), statusCode_(statusCode),
      message_(std::move(message)) {
    // Runs in the body because localizedDescription reads the kind, app, detail, status and
    // message, which must all be initialised first.
    english_ = localizedDescription(ZembLanguage::en);
}

ZembAIClientError ZembAIClientError::appBudgetExceeded(std::optional<std::string> app,
                                                       std::optional<std::string> detail) {
    return ZembAIClientError(Kind::appBudgetExceeded, std::move(app), std::move(detail));
}

ZembAIClientError ZembAIClientError::insufficientCredits(std::optional<std::string> detail) {
    return ZembAIClientError(Kind::insufficientCredits, std::nullopt, std::move(detail));
}

// The message is kept as given: it is neither trimmed nor translated when shown, so it reads the
// same in both languages.
ZembAIClientError ZembAIClientError::httpError(long statusCode, std::string message) {
    return ZembAIClientError(Kind::httpError, std::nullopt, std::nullopt, statusCode, std::move(message));
}

std::string ZembAIClientError::localizedDescription(ZembLanguage language) const {
    const std::string host(zembCreditsPortalHost);
    switch (kind_) {
    case Kind::invalidEndpoint:
        return zembText("Invalid AI endpoint URL.", "Geçersiz AI uç noktası adresi.", std::nullopt, language);
    case Kind::missingAPIKey:
        return zembText("API key or Zembrakor credit token is required for this provider.",
                        "Bu sağlayıcı için API anahtarı veya Zembrakor kredi jetonu gereklidir.", std::nullopt,
                        language);
    case Kind::emptyResponse:
        return zembText("Provider returned an empty response.", "Sağlayıcı boş yanıt döndürdü.", std::nullopt,
                        language);
    case Kind::insufficientCredits:
        // Both language versions are filled in before zembText chooses one, so a change to the
        // placeholders must be made in both templates.
        return withDetail(
            zembText(zembTemplate("Insufficient Zembrakor Credits. Top up at {0}/en/credits or switch to "
                                  "your own API key / local Ollama.",
                                  {host}),
                     zembTemplate("Zembrakor Krediniz yetersiz. {0}/kredi üzerinden kredi yükleyebilir veya "
                                  "kendi API anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
                                  {host}),
                     std::nullopt, language),
            detail_);
    case Kind::appBudgetExceeded: {
        // A missing or blank app name falls back to a generic phrase in the requested language, so
        // the sentence keeps its subject.
        const std::string app = app_ ? ZembUnicode::trimmingWhitespaceAndNewlines(*app_) : std::string();
        const std::string shown =
            app.empty() ? zembText("This app", "Bu uygulama", std::nullopt, language) : app;
        return withDetail(
            zembText(
                zembTemplate("{0} reached its Zembrakor credit spending limit. Increase or remove the limit "
                             "from the Credits menu or {1}/en/usage, or switch to your own API key / local "
                             "Ollama.",
                             {shown, host}),
                zembTemplate(
                    "{0} için belirlediğiniz Zembrakor kredi harcama limitine ulaşıldı. Üst çubuktaki "
                    "Kredi menüsünden veya {1}/kullanim sayfasından limiti artırabilir ya da kendi API "
                    "anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
                    {shown, host}),
                std::nullopt, language),
            detail_);
    }
    case Kind::httpError:
        break;
    }
    // An error sent inside an answer that had succeeded has no status of its own.
    if (statusCode_ == 0)
        return message_;
    // Status 429 with "Slow down" reads "HTTP 429: Slow down"; with status 0 it would be "Slow
    // down" alone.
    return "HTTP " + std::to_string(statusCode_) + ": " + message_;
}

// The views point to string literals, so they stay valid after the error is gone.
std::string_view ZembAIClientError::kindName(Kind kind) {
    switch (kind) {
    case Kind::appBudgetExceeded:
        return "appBudgetExceeded";
    case Kind::insufficientCredits:
        return "insufficientCredits";
    case Kind::httpError:
        return "httpError";
    case Kind::invalidEndpoint:
        return "invalidEndpoint";
    case Kind::missingAPIKey:
        return "missingAPIKey";
    case Kind::emptyResponse:
        break;
    }
    // Reached by emptyResponse and also by a value outside the listed kinds, so a new kind without
    // its own case would be reported under this name.
    return "emptyResponse";
}
