#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The query part of a URL from name/value pairs. Bytes outside the characters a query
// may carry are percent-encoded as UTF-8, and so are "&", "=", "+" and "#", so a value
// can never start another item or end the query.
namespace ZembURLQuery {

using Item = std::pair<std::string, std::string>;

std::string percentEncoded(std::string_view text);
// "name=value&name=value", without the leading "?".
std::string encode(const std::vector<Item>& items);

}  // namespace ZembURLQuery
