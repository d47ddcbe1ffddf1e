#pragma once

#include <cstdint>
#include <string>

// The server's receipt for a note.
struct ZembFeedbackReceipt {
    std::string referenceCode;
    std::int64_t attachmentsCount = 0;
    std::string message;

    bool operator==(const ZembFeedbackReceipt&) const = default;
};
