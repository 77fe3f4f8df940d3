#include "shell/asset_serving.h"

#include "base/logging.h"

namespace orvane::shell {
namespace {

constexpr std::string_view kLog = "orvane::shell";
constexpr std::string_view kStartPage = "/index.html";

bool never_falls_back(std::string_view key) {
  return key.starts_with("/assets/") || key.starts_with("/resources/");
}

}  // namespace

std::optional<Asset> resolve_asset(const AssetLookup& lookup, std::string_view request_path) {
  std::string_view path = request_path.substr(0, request_path.find_first_of("?#"));
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key == "/") key = std::string(kStartPage);
  if (auto found = lookup(key)) return found;
  if (never_falls_back(key)) return std::nullopt;
  for (const std::string& next : {key + ".html", key + "/index.html", std::string(kStartPage)}) {
    logging::debug(kLog, "asset {} missing, trying {}", key, next);
    if (auto found = lookup(next)) return found;
  }
  return std::nullopt;
}

std::string page_policy(std::string_view base, const std::vector<std::string>& script_hashes) {
  std::string policy(base);
  if (script_hashes.empty()) return policy;
  std::string extra;
  for (const auto& h : script_hashes) extra += " " + h;
  auto at = policy.find("script-src");
  if (at == std::string::npos) return policy + "; script-src 'self'" + extra;
  auto end = policy.find(';', at);
  policy.insert(end == std::string::npos ? policy.size() : end, extra);
  return policy;
}

}  // namespace orvane::shell
