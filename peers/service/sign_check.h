// The service's side of the request signatures: the parameters sorted by name, each value that is
// neither empty nor "0" followed by "#", the salt appended, the MD5 digest in lower-case hex.
#pragma once
#include <string>
#include <utility>
#include <vector>

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// The query of a URL ("a=1&b=2" after the "?"), percent-decoded, in order.
QueryParams ParseQuery(const std::string& url);
std::string QueryValue(const QueryParams& params, const std::string& name);
std::string ExpectedSign(const QueryParams& params, const std::string& signName, const std::string& salt);
// "ok", "missing" or "bad".
std::string CheckSign(const QueryParams& params, const std::string& signName, const std::string& salt);
