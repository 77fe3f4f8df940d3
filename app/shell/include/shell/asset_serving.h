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

// The base policy with the page's inline-script hashes added to script-src
// and, when given, the page's style nonce added to style-src.
std::string page_policy(std::string_view base, const std::vector<std::string>& script_hashes,
                        std::string_view style_nonce = {});

// What a page's style element carries in its nonce attribute until served.
inline constexpr std::string_view kStyleNoncePlaceholder = "__ORVANE_STYLE_NONCE__";

// 128 random bits from the system's generator, Base64: a fresh one per response.
std::string fresh_style_nonce();

// Readies a file for sending and returns the policy to send it with. A page
// whose style element carries the placeholder gets a fresh nonce in its place,
// and only that nonce may then apply styles from the page's markup.
std::string prepare_response(Asset& asset, std::string_view base_policy);

}  // namespace orvane::shell
