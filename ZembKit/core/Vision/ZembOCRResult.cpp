/*
 * Joins the recognized lines into one text, with no trailing line feed.
 */
#include "ZembKit/core/Vision/ZembOCRResult.hpp"

std::string ZembOCRResult::fullText() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i].text;
    }
    return text;
}
