#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Localization/ZembLanguage.hpp"
#include "dns-core/config/WireGuardValidationIssue.hpp"

// How the WireGuard studio's fields show and read the draft's values.
namespace WireGuardFieldText {

// A list field's text: the items joined by ", ".
QString joinedList(const std::vector<std::string>& items);
// Pieces between commas, trimmed of white space and line breaks, empty ones dropped.
// Only the comma separates: "a/32 b/32" stays one item.
std::vector<std::string> splitList(const QString& text);

// An integer field in the system locale's format, without grouping (as its placeholder).
QString shownInteger(std::int64_t value);
// Nothing for text that does not read as an integer in that format.
std::optional<std::int64_t> readInteger(const QString& text);

// "<field>: <message in the language>", or the message alone when it names the field's
// peer itself ("Peer[1] PublicKey must be …").
QString issueText(const WireGuardValidationIssue& issue, ZembLanguage language);

}  // namespace WireGuardFieldText
