/*
 * Builds the two fixed errors of the image services; both carry code 1, so the domain is what
 * tells them apart.
 */
#include "ZembKit/core/Vision/ZembVisionError.hpp"

ZembVisionError ZembVisionError::featurePrintUnavailable() {
    return ZembVisionError("ZembVisionServices", 1, "Could not compute image feature print.");
}

ZembVisionError ZembVisionError::invalidImage() {
    return ZembVisionError("ZembImage", 1,
                           "The image has no pixels, an unknown pixel layout or a size that does not match "
                           "its pixel data.");
}
