#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ZembKit/core/Vision/ZembImage.hpp"
#include "ZembKit/core/Vision/ZembOCRResult.hpp"
#include "ZembKit/core/Vision/ZembVisionError.hpp"

// An image's feature print. No recognizer on this platform computes one, so none is
// ever made; the type keeps the services' surface whole.
struct ZembFeaturePrintObservation {
    std::vector<float> elements;
};

// One text recognition attempt: the level, and whether it is held to the plain engine.
struct ZembOCRAttempt {
    bool accurate = false;
    bool cpuOnly = false;

    bool operator==(const ZembOCRAttempt&) const = default;
};

// Text recognition (Tesseract) and image registration. Stateless and synchronous: every
// call runs on the calling thread, from any thread. Every failure is thrown as a
// ZembVisionError.
namespace ZembVisionServices {

// Reads the text lines of an image, trying in turn and returning the first success:
// the level on Tesseract's own choice of engine, the level on the LSTM engine alone,
// the fast level on the LSTM engine alone; the last failure is thrown. The accurate
// level lets Tesseract read each doubtful line a second time inverted; the fast level
// does not. Tesseract always uses its dictionary for language correction.
//
// Languages are the user's tags ("en", "de-DE", "zh-Hans") or Tesseract's own names
// ("eng", "chi_sim"); an empty list reads English. A tag that is neither throws.
ZembOCRResult recognizeText(const ZembImage& image, const std::vector<std::string>& languages, bool accurate);

// The fallback chain of recognizeText around any single attempt.
ZembOCRResult recognizeWithFallbacks(bool accurate,
                                     const std::function<ZembOCRResult(const ZembOCRAttempt&)>& attempt);

// One recognition attempt with Tesseract.
ZembOCRResult recognizeOnce(const ZembImage& image, const std::vector<std::string>& languages,
                            const ZembOCRAttempt& attempt);

// Always throws ZembVisionError::featurePrintUnavailable() for a valid image (and
// ZembVisionError::invalidImage() for an invalid one): no feature-print model exists here.
ZembFeaturePrintObservation featurePrint(const ZembImage& image);

// How far the content of `to` lies from the same content in `from`, in whole pixels,
// dx to the right and dy upwards; (0, 0) when the images hold nothing to align.
// See ZembImageRegistration for the method and its limits.
ZembVector translationalOffset(const ZembImage& from, const ZembImage& to);

}  // namespace ZembVisionServices
