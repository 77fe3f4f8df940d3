/*
 * Turns a request path into an embedded asset and builds the security policy sent with it.
 * resolve_asset maps the path to a key and tries fallbacks through the caller's lookup.
 * prepare_response then writes a fresh nonce into an HTML body and hands that nonce and the
 * asset's script hashes to page_policy, which adds them to the base policy. The body is changed in
 * place, so prepare_response has to run before the bytes are measured or copied.
 */
#include "shell/asset_serving.h"

#include <array>
#include <cstdint>
#include <random>
#include <span>

#include "base/logging.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr std::string_view kStartPage = "/index.html";

// A miss under these prefixes stays a miss, so a script or image that is not there is not answered
// with the start page's HTML.
bool never_falls_back(std::string_view key) {
  return key.starts_with("/assets/") || key.starts_with("/resources/");
}

// Adds " <sources>" at the end of the named directive, or adds the directive
// with 'self' when the policy has none.
void extend_directive(std::string& policy, std::string_view directive, std::string_view sources) {
  std::size_t at = 0;
  // A directive name starts the policy or follows "; " and is followed by a space.
  while ((at = policy.find(directive, at)) != std::string::npos) {
    bool starts = at == 0 || policy[at - 1] == ' ' || policy[at - 1] == ';';
    std::size_t after = at + directive.size();
    if (starts && (after == policy.size() || policy[after] == ' ')) break;
    // Goes on after a rejected match: searching script-src in "script-src-elem 'self'; script-src
    // 'self'" skips the first hit, which a '-' follows, and stops at the second.
    at = after;
  }
  if (at == std::string::npos) {
    policy += "; " + std::string(directive) + " 'self'" + std::string(sources);
    return;
  }
  auto end = policy.find(';', at);
  policy.insert(end == std::string::npos ? policy.size() : end, sources);
}

std::string base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // A last group of one byte 0xFF gives n = 0xFF0000, so the indexes 63 and 48 and the text
    // "/w==".
    std::uint32_t n = std::uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= std::uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

}  // namespace

std::optional<Asset> resolve_asset(const AssetLookup& lookup, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key == "/") key = std::string(kStartPage);
  if (auto found = lookup(key)) return found;
  if (never_falls_back(key)) return std::nullopt;
  // For "/help?x=1" the key is "/help", and the lookups run "/help", "/help.html",
  // "/help/index.html", "/index.html".
  for (const std::string& next : {key + ".html", key + "/index.html", std::string(kStartPage)}) {
    logging::debug(kLog, "asset {} missing, trying {}", key, next);
    if (auto found = lookup(next)) return found;
  }
  return std::nullopt;
}

std::string page_policy(std::string_view base, const std::vector<std::string>& script_hashes,
                        std::string_view style_nonce) {
  std::string policy(base);
  if (!script_hashes.empty()) {
    std::string extra;
    for (const auto& h : script_hashes) extra += " " + h;
    extend_directive(policy, "script-src", extra);
  }
  if (!style_nonce.empty()) extend_directive(policy, "style-src", " 'nonce-" + std::string(style_nonce) + "'");
  return policy;
}

std::string fresh_style_nonce() {
  // libstdc++ draws these from the kernel's generator (getrandom or /dev/urandom).
  std::random_device source;
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word = source();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return base64(bytes);
}

std::string prepare_response(Asset& asset, std::string_view base_policy) {
  std::string nonce;
  if (asset.mime == "text/html") {
    const std::string attribute = "nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";
    for (auto at = asset.bytes.find(attribute); at != std::string::npos; at = asset.bytes.find(attribute, at)) {
      // Drawn at the first match only: a page without the attribute gets no nonce in its policy,
      // and all matches in one response share the value.
      if (nonce.empty()) nonce = fresh_style_nonce();
      std::string stamped = "nonce=\"" + nonce + "\"";
      asset.bytes.replace(at, attribute.size(), stamped);
      at += stamped.size();
    }
  }
  return page_policy(base_policy, asset.script_hashes, nonce);
}

}  // namespace orvane::shell
