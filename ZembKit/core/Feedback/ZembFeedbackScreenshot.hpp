#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One image attached to a feedback note: sent unchanged under its file name and type.
struct ZembFeedbackScreenshot {
    std::string id;  // upper-case UUID, the attachment's identity in lists
    std::string filename;
    std::string mimeType;
    std::vector<std::uint8_t> data;

    // A fresh id.
    static ZembFeedbackScreenshot make(std::string filename, std::string mimeType, std::vector<std::uint8_t> data);
    // The byte count in the kit's locale-free size format ("1.5 MB").
    std::string formattedSize() const;

    bool operator==(const ZembFeedbackScreenshot&) const = default;
};
