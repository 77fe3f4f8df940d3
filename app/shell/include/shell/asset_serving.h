#pragma once
// How a request under orvane://app/ finds its file, and the security policy
// each page is sent with.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace orvane::shell {

using AssetLookup = std::function<std::optional<Asset>(std::string_view key)>;

// The request path (query and fragment dropped) looked up exactly, then with
// ".html", then with "/index.html", then as the start page. Paths under
// /assets/ and /resources/ never fall back: a missing script or image answers
// "not found" rather than HTML that the page would try to run or draw.
std::optional<Asset> resolve_asset(const AssetLookup& lookup, std::string_view request_path);

// The base policy with the page's inline-script hashes added to script-src.
std::string page_policy(std::string_view base, const std::vector<std::string>& script_hashes);

}  // namespace orvane::shell
