/*
 * Reads the text lines of an image with Tesseract and measures the shift between two images. A
 * recognizeText call goes through recognizeWithFallbacks, which runs recognizeOnce up to three
 * times with changing settings. Each run checks the image, joins the language tags into one
 * Tesseract string and builds its own engine, so a failed attempt leaves no engine state for the
 * next one. Lines come back trimmed, with boxes as fractions of the image.
 */
#include "ZembKit/core/Vision/ZembVisionServices.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "ZembKit/core/Vision/ZembImageRegistration.hpp"

namespace {

constexpr const char* tesseractDomain = "Tesseract";

// Tesseract's language file for each interface language, in case order.
constexpr std::array<std::string_view, ZembLanguage::caseCount> tesseractNames = {
    "ara", "aze", "bul", "cat", "ces", "dan", "deu", "ell", "eng", "spa",     "fas",     "fin", "fra",
    "heb", "hin", "hrv", "hun", "ind", "ita", "jpn", "kor", "msa", "nor",     "nld",     "pol", "por",
    "por", "ron", "rus", "slk", "swe", "tha", "tur", "ukr", "vie", "chi_sim", "chi_tra",
};

// Tesseract's own names are letters, digits and "_"; they become file names in its
// data folder, so nothing else may pass through.
bool isTesseractName(std::string_view tag) {
    return !tag.empty() && std::all_of(tag.begin(), tag.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

// A language tag ("de", "de-DE", "pt_BR", "zh-Hans") starts with a two-letter code;
// Tesseract's names ("deu", "chi_sim") with a longer one.
bool isLanguageTag(std::string_view tag) {
    // In "de-DE" the separator sits at index 2 and in "chi_sim" at 3; a bare "de" has none, so its
    // whole length counts.
    std::size_t end = tag.find_first_of("-_");
    return (end == std::string_view::npos ? tag.size() : end) == 2;
}

// "eng+deu" for Tesseract's Init.
std::string tesseractLanguages(const std::vector<std::string>& languages) {
    std::vector<std::string> names;
    for (const std::string& tag : languages) {
        std::string name;
        // A short tag that finds no match goes on to the name check, where "xx" would pass as a
        // name and "xx-YY" would throw for its hyphen.
        auto language = isLanguageTag(tag) ? ZembLanguage::match(tag) : std::nullopt;
        if (language) {
            // The case value is the index, so the table must keep the order of the ZembLanguage
            // cases; a swapped pair would read text in the wrong language without an error.
            name = tesseractNames[static_cast<std::size_t>(static_cast<ZembLanguage::Value>(*language))];
        } else if (isTesseractName(tag)) {
            name = tag;
        } else {
            throw ZembVisionError(tesseractDomain, 1, "Unknown text recognition language: " + tag);
        }
        // Two tags can share a name, as "por" stands twice in the table. The search keeps the
        // first place of each name and so the user's order.
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    if (names.empty())
        return "eng";
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += '+';
        joined += name;
    }
    return joined;
}

}  // namespace

namespace ZembVisionServices {

ZembOCRResult recognizeText(const ZembImage& image, const std::vector<std::string>& languages,
                            bool accurate) {
    return recognizeWithFallbacks(
        accurate, [&](const ZembOCRAttempt& attempt) { return recognizeOnce(image, languages, attempt); });
}

ZembOCRResult recognizeWithFallbacks(bool accurate,
                                     const std::function<ZembOCRResult(const ZembOCRAttempt&)>& attempt) {
    // The errors of the first two attempts are dropped whatever their cause, so an invalid image
    // also runs through all three. With accurate false the attempts are {false, false}, {false,
    // true} and {false, true}.
    try {
        return attempt({accurate, false});
    } catch (const std::exception&) {
    }
    try {
        return attempt({accurate, true});
    } catch (const std::exception&) {
    }
    return attempt({false, true});
}

ZembOCRResult recognizeOnce(const ZembImage& image, const std::vector<std::string>& languages,
                            const ZembOCRAttempt& attempt) {
    if (!image.isValid())
        throw ZembVisionError::invalidImage();
    const std::string language = tesseractLanguages(languages);

    tesseract::TessBaseAPI api;
    // Tesseract runs on the processor in any case; held to the plain engine, the
    // attempt no longer depends on which engine the language file asks for.
    const auto mode = attempt.cpuOnly ? tesseract::OEM_LSTM_ONLY : tesseract::OEM_DEFAULT;
    // The null path leaves it to Tesseract to find its data folder. Init returns 0 on success.
    if (api.Init(nullptr, language.c_str(), mode) != 0)
        throw ZembVisionError(tesseractDomain, 1, "Could not load the text recognition data for " + language);
    if (!attempt.accurate)
        api.SetVariable("tessedit_do_invert", "0");
    // The last argument is the length of a row in bytes and allows no padding: 100 pixels of 3
    // bytes make 300.
    api.SetImage(image.pixels.data(), image.width, image.height, image.bytesPerPixel,
                 image.width * image.bytesPerPixel);
    if (api.Recognize(nullptr) != 0)
        throw ZembVisionError(tesseractDomain, 2, "Text recognition failed");

    ZembOCRResult result;
    std::unique_ptr<tesseract::ResultIterator> lines(api.GetIterator());
    if (!lines)
        return result;
    const double width = image.width;
    const double height = image.height;
    // A continue in this loop jumps to the Next call in the condition, so a skipped line still
    // moves the iterator on.
    do {
        std::unique_ptr<char[]> text(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
        if (!text)
            continue;
        std::string line(text.get());
        // The reverse search stops at the last character to keep, and base() points just behind
        // it. A line of blanks alone is erased whole and skipped below.
        line.erase(std::find_if(line.rbegin(), line.rend(),
                                [](unsigned char c) { return c != '\n' && c != ' ' && c != '\r'; })
                       .base(),
                   line.end());
        int left = 0, top = 0, right = 0, bottom = 0;
        if (line.empty() || !lines->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
            continue;
        // Tesseract counts pixels from the top, the result counts fractions from the bottom. In an
        // image 200 high, top 100 and bottom 150 give y = 1 - 150 / 200 = 0.25 and a height of
        // 0.25.
        ZembRect box{left / width, 1 - bottom / height, (right - left) / width, (bottom - top) / height};
        float confidence = std::clamp(lines->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
        result.lines.push_back({std::move(line), box, confidence});
    } while (lines->Next(tesseract::RIL_TEXTLINE));
    return result;
}

ZembFeaturePrintObservation featurePrint(const ZembImage& image) {
    if (!image.isValid())
        throw ZembVisionError::invalidImage();
    throw ZembVisionError::featurePrintUnavailable();
}

ZembVector translationalOffset(const ZembImage& from, const ZembImage& to) {
    if (!from.isValid() || !to.isValid())
        throw ZembVisionError::invalidImage();
    return ZembImageRegistration::translation(from, to).value_or(ZembVector{});
}

}  // namespace ZembVisionServices
