/*
 * Builds the three download errors: each factory fixes the kind and the message, then fills the
 * one detail field that belongs to that kind and leaves the others at their defaults.
 */
#include "dns-core/rules/RemoteImportError.hpp"

RemoteImportError RemoteImportError::invalidURL(std::string text) {
    RemoteImportError error(Kind::invalidURL, "Invalid blocklist URL: " + text);
    // Moved only here, because the message above still needed the text.
    error.urlText_ = std::move(text);
    return error;
}

RemoteImportError RemoteImportError::httpStatus(int status) {
    RemoteImportError error(Kind::httpStatus,
                            "Remote blocklist returned HTTP " + std::to_string(status) + ".");
    error.status_ = status;
    return error;
}

RemoteImportError RemoteImportError::payloadTooLarge(std::int64_t bytes) {
    RemoteImportError error(Kind::payloadTooLarge,
                            "Blocklist exceeds 15 MB safety cap (" + std::to_string(bytes) + " bytes).");
    error.byteCount_ = bytes;
    return error;
}
