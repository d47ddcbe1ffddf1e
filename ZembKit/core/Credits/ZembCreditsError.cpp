#include "ZembKit/core/Credits/ZembCreditsError.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"

namespace {

std::string host() {
    return std::string(zembCreditsPortalHost);
}

std::string describe(const ZembCreditsError& error, ZembLanguage language) {
    using Kind = ZembCreditsError::Kind;
    switch (error.kind()) {
    case Kind::insufficientCredits:
        return zembText(
            zembTemplate(
                "Insufficient Zembrakor Credits. Top up at {0} or switch to your own API key / local Ollama.",
                {host()}),
            zembTemplate("Zembrakor Krediniz yetersiz. {0} üzerinden kredi yükleyebilir veya kendi API "
                         "anahtarınıza / yerel Ollama'ya geçebilirsiniz.",
                         {host()}),
            std::nullopt, language);
    case Kind::serverError:
        return "HTTP " + std::to_string(error.status()) + ": " + error.message();
    case Kind::signInFailed:
        return error.message();
    case Kind::invalidGatewayURL:
        return zembText("Invalid Zembrakor API gateway URL.", "Geçersiz Zembrakor API geçit adresi.", std::nullopt,
                        language);
    case Kind::notSignedIn:
        return zembText(
            zembTemplate("Connect your {0} account first to use Zembrakor Credits.", {host()}),
            zembTemplate("Zembrakor Kredisi kullanmak için önce {0} hesabınızı bağlayın.", {host()}),
            std::nullopt, language);
    case Kind::unauthorized:
        return zembText(
            zembTemplate("Your Zembrakor session expired. Please reconnect your {0} account.", {host()}),
            zembTemplate("Zembrakor oturumunuzun süresi doldu. Lütfen {0} hesabınızı yeniden bağlayın.",
                         {host()}),
            std::nullopt, language);
    case Kind::signInTimedOut:
        return zembText("Browser sign-in timed out. Please try connecting again.",
                        "Tarayıcı bağlantısı zaman aşımına uğradı. Lütfen yeniden bağlanmayı deneyin.", std::nullopt,
                        language);
    case Kind::signInCancelled:
        return zembText("Sign-in was cancelled.", "Hesap bağlantısı iptal edildi.", std::nullopt, language);
    }
    return {};
}

}  // namespace

ZembCreditsError::ZembCreditsError(Kind kind, std::optional<std::int64_t> availableMicros, std::int64_t status,
                                   std::string message)
    : kind_(kind), availableMicros_(availableMicros), status_(status), message_(std::move(message)) {
    english_ = describe(*this, ZembLanguage::en);
}

ZembCreditsError ZembCreditsError::insufficientCredits(std::optional<std::int64_t> availableMicros) {
    return ZembCreditsError(Kind::insufficientCredits, availableMicros);
}

ZembCreditsError ZembCreditsError::serverError(std::int64_t status, std::string message) {
    return ZembCreditsError(Kind::serverError, std::nullopt, status, std::move(message));
}

ZembCreditsError ZembCreditsError::signInFailed(std::string message) {
    return ZembCreditsError(Kind::signInFailed, std::nullopt, 0, std::move(message));
}

std::string ZembCreditsError::errorDescription() const {
    return describe(*this, ZembLanguage::current());
}

std::string_view ZembCreditsError::kindName(Kind kind) {
    switch (kind) {
    case Kind::insufficientCredits: return "insufficientCredits";
    case Kind::serverError: return "serverError";
    case Kind::signInFailed: return "signInFailed";
    case Kind::invalidGatewayURL: return "invalidGatewayURL";
    case Kind::notSignedIn: return "notSignedIn";
    case Kind::unauthorized: return "unauthorized";
    case Kind::signInTimedOut: return "signInTimedOut";
    case Kind::signInCancelled: return "signInCancelled";
    }
    return {};
}

std::string zembCreditsErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        return credits.errorDescription();
    } catch (const ZembHTTPError& transport) {
        return transport.errorDescription();
    } catch (const nlohmann::json::exception& decoding) {
        return std::string("The gateway's reply could not be read: ") + decoding.what();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "Unknown error";
    }
}
