/*
 * Builds credits errors and turns them, or whatever else a credits call threw, into text. The
 * factories fill only the fields their kind uses, and the constructor stores an English text from
 * describe, while errorDescription runs describe again in the language current at the call. Two
 * free functions take an exception_ptr and rethrow it to sort it by type: one gives the detailed
 * text, the other a short text fit for the user and sends the detail to the log.
 */
#include "ZembKit/core/Credits/ZembCreditsError.hpp"

#include <nlohmann/json.hpp>

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Logging/ZembAppLogger.hpp"
#include "ZembKit/core/Net/ZembHTTPClient.hpp"
#include "ZembKit/core/Platform/ZembBundle.hpp"

namespace {

std::string host() {
    return std::string(zembCreditsPortalHost);
}

// Only the kind picks the wording; status and message count just for the two kinds that carry
// outside text. Both languages' templates are filled before zembText chooses between them.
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
    // This text and the sign-in failure below ignore the language, since the message is passed on
    // as it was given. Status 502 with message "Bad gateway" reads "HTTP 502: Bad gateway".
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
    // Reached only by a value outside the enumerators. With no default label above, a compiler
    // that warns about switches can point out a newly added kind.
    return {};
}

}  // namespace

ZembCreditsError::ZembCreditsError(Kind kind, std::optional<std::int64_t> availableMicros, std::int64_t status,
                                   std::string message)
    : kind_(kind), availableMicros_(availableMicros), status_(status), message_(std::move(message)) {
    // Must stay in the body, after the initializers, because describe reads the kind, status and
    // message of this same object. The text stays English even if the language changes later.
    english_ = describe(*this, ZembLanguage::en);
}

ZembCreditsError ZembCreditsError::insufficientCredits(std::optional<std::int64_t> availableMicros) {
    // The amount is only carried along: describe does not read it, so the text is the same with or
    // without one.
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

// The views point at string literals, so they stay valid for the whole run. These names do not
// depend on the language.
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

// The pointer must hold an exception, as rethrowing a null one is undefined.
std::string zembCreditsErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        return credits.errorDescription();
    } catch (const ZembHTTPError& transport) {
        // The specific types come before std::exception, which the JSON errors derive from; placed
        // after it, their handler would never run and the prefix would be lost.
        return transport.errorDescription();
    } catch (const nlohmann::json::exception& decoding) {
        return std::string("The gateway's reply could not be read: ") + decoding.what();
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        // Catches thrown values that are not exceptions, such as an int, so nothing escapes to the
        // caller.
        return "Unknown error";
    }
}

std::string zembCreditsUserFacingDescription(const std::exception_ptr& error) {
    const ZembLanguage language = ZembLanguage::current();
    auto pick = [language](std::string_view en, std::string_view tr) {
        return zembText(en, tr, std::nullopt, language);
    };
    std::string shown;
    try {
        std::rethrow_exception(error);
    } catch (const ZembCreditsError& credits) {
        // Returns before the log call at the end: these texts are already worded for the user, so
        // credits errors leave no log entry here.
        return credits.errorDescription();
    } catch (const ZembHTTPError& transport) {
        switch (transport.kind()) {
        case ZembHTTPError::Kind::cancelled:
            shown = pick("The request was cancelled.", "İstek iptal edildi.");
            break;
        case ZembHTTPError::Kind::timedOut:
            shown = pick("The request timed out. Please try again.",
                         "İstek zaman aşımına uğradı. Lütfen yeniden deneyin.");
            break;
        case ZembHTTPError::Kind::transport:
            shown = pick("Could not reach the Zembrakor gateway. Please check your connection and try again.",
                         "Zembrakor geçidine ulaşılamadı. Lütfen bağlantınızı denetleyip yeniden deneyin.");
            break;
        // An oversized reply, a non-HTTP one and a JSON failure below all share one text; only the
        // log line tells them apart.
        case ZembHTTPError::Kind::responseTooLarge:
        case ZembHTTPError::Kind::notHTTP:
            shown = pick("The gateway's reply could not be read.", "Geçidin yanıtı okunamadı.");
            break;
        }
    } catch (const nlohmann::json::exception&) {
        shown = pick("The gateway's reply could not be read.", "Geçidin yanıtı okunamadı.");
    } catch (...) {
        // Takes standard exceptions too, so their what() text reaches the log but not the user.
        shown = pick("Something went wrong. Please try again.", "Bir sorun oluştu. Lütfen yeniden deneyin.");
    }
    // What went wrong inside is for the log, in English, never for the user's eyes.
    ZembAppLogger::shared(ZembFeedbackService::resolvedCurrentAppName(ZembBundle::main(), "Zembrakor"))
        ->warn("Credits call failed: " + zembCreditsErrorDescription(error), "credits");
    return shown;
}
