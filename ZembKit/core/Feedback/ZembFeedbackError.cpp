/*
 * Builds the user-facing text of a feedback failure in the requested language. The constructor
 * stores the case with its number or text and renders the English form once, while description
 * makes the text anew on each call. The number fills the limit messages; the text is shown alone
 * or beside the host name.
 */
#include "ZembKit/core/Feedback/ZembFeedbackError.hpp"

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

ZembFeedbackError::ZembFeedbackError(Case errorCase, std::int64_t number, std::string text)
    : case_(errorCase), number_(number), text_(std::move(text)) {
    // Rendered here because what() is noexcept and returns a pointer: the string must already
    // exist and live as long as the error.
    english_ = description(ZembLanguage::en);
}

std::string ZembFeedbackError::description(ZembLanguage language) const {
    const std::string count = ZembNumberFormat::integer(number_);
    const std::string host(ZembFeedbackService::defaultHost);
    switch (case_) {
    case Case::tooManyScreenshots:
        return zembText(zembTemplate("You can attach up to {0} screenshots.", {count}),
                        zembTemplate("En fazla {0} ekran görüntüsü ekleyebilirsiniz.", {count}), std::nullopt,
                        language);
    case Case::screenshotTooLarge:
        return zembText(zembTemplate("Each screenshot must be smaller than {0} MB.", {count}),
                        zembTemplate("Her ekran görüntüsü en fazla {0} MB olabilir.", {count}), std::nullopt,
                        language);
    // The server's wording passes through in whatever language it came, so the language argument
    // has no effect here.
    case Case::serverRejected:
        return text_;
    case Case::networkFailure:
        return zembText(
            zembTemplate("Could not reach {0} ({1}). You can open the feedback page in your browser instead.",
                         {host, text_}),
            zembTemplate(
                "{0} adresine ulaşılamadı ({1}). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.",
                {host, text_}),
            std::nullopt, language);
    case Case::invalidEndpoint:
        return zembText("Feedback server address could not be resolved.", "Geri bildirim sunucu adresi çözümlenemedi.",
                        std::nullopt, language);
    case Case::invalidEmail:
        return zembText("Please enter a valid email address.", "Lütfen geçerli bir e-posta adresi girin.", std::nullopt,
                        language);
    case Case::messageTooShort:
        return zembText("Please write a bit more detail (at least 10 characters).",
                        "Lütfen en az 10 karakterlik kısa bir açıklama yazın.", std::nullopt, language);
    }
    // Reached only when case_ holds a value outside the enum's list; each listed case returns
    // above.
    return text_;
}
