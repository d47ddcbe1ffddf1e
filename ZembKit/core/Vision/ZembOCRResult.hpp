#pragma once

#include <string>
#include <vector>

#include "ZembKit/core/Vision/ZembImage.hpp"

// One recognized text region: its best reading, its box in normalized image
// coordinates (0 to 1, origin at the lower-left corner) and the reading's confidence
// (0 to 1).
struct ZembOCRLine {
    std::string text;
    ZembRect boundingBox;
    float confidence = 0;

    bool operator==(const ZembOCRLine&) const = default;
};

// The lines of one image in the order the recognizer reports them.
struct ZembOCRResult {
    std::vector<ZembOCRLine> lines;

    // The lines' texts joined by single line feeds.
    std::string fullText() const;

    bool operator==(const ZembOCRResult&) const = default;
};
