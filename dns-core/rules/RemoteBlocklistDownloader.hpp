#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Downloads the body of a subscribed list over HTTPS with libcurl, on the caller's
// thread (callers run it off the main thread and off the forwarder's threads).
//
// Only https, also across redirects; TLS always verified (extra CAs through
// SSL_CERT_FILE / SSL_CERT_DIR); a 2xx status; at most maximumBodySize bytes, enforced
// while receiving so a larger body is never held.
namespace RemoteBlocklistDownloader {

inline constexpr std::size_t maximumBodySize = 15'728'640;  // 15 MiB
inline constexpr std::string_view userAgent = "ZembDNS/1.0 (macOS)";

// The body bytes. Throws RemoteImportError (invalid address, status outside 2xx, body
// too large) or URLLoadingError (the transfer itself failed).
std::string fetchBody(std::string_view urlText);

}  // namespace RemoteBlocklistDownloader
