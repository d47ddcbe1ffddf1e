/*
 * Creates an attachment with a fresh UUID, moving the name, type and bytes in rather than copying
 * them, and formats its size from the current byte count.
 */
#include "ZembKit/core/Feedback/ZembFeedbackScreenshot.hpp"

#include <utility>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

ZembFeedbackScreenshot ZembFeedbackScreenshot::make(std::string filename, std::string mimeType,
                                                    std::vector<std::uint8_t> data) {
    return ZembFeedbackScreenshot{zembMakeUUID(), std::move(filename), std::move(mimeType), std::move(data)};
}

std::string ZembFeedbackScreenshot::formattedSize() const {
    return ZembByteFormatter::format(static_cast<std::int64_t>(data.size()));
}
