#include "ZembKit/core/Feedback/ZembFeedbackError.hpp"

#include "ZembKit/core/Feedback/ZembFeedbackService.hpp"
#include "ZembKit/core/Localization/ZembText.hpp"
#include "ZembKit/core/Support/ZembNumberFormat.hpp"

ZembFeedbackError::ZembFeedbackError(Case errorCase, std::int64_t number, std::string text)
    : case_(errorCase), number_(number), text_(std::move(text)) {
    english_ = description(ZembLanguage::en);
}

std::string ZembFeedbackError::description(ZembLanguage language) const {
    const std::string count = ZembNumberFormat::integer(number_);
    const std::string host(ZembFeedbackService::defaultHost);
    switch (case_) {
    case Case::tooManyScreenshots:
        return zembText("You can attach up to " + count + " screenshots.",
                        "En fazla " + count + " ekran görüntüsü ekleyebilirsiniz.", std::nullopt, language);
    case Case::screenshotTooLarge:
        return zembText("Each screenshot must be smaller than " + count + " MB.",
                        "Her ekran görüntüsü en fazla " + count + " MB olabilir.", std::nullopt, language);
    case Case::serverRejected:
        return text_;
    case Case::networkFailure:
        return zembText("Could not reach " + host + " (" + text_ +
                            "). You can open the feedback page in your browser instead.",
                        host + " adresine ulaşılamadı (" + text_ +
                            "). Dilerseniz tarayıcıdan göndermeyi deneyebilirsiniz.",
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
    return text_;
}
