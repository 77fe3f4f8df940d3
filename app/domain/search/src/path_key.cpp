/*
 * Compares and cuts '/'-separated paths as plain text, without asking the file system. Matching
 * goes component by component, so doubled or trailing slashes make no difference and a root never
 * matches a sibling that merely starts with the same letters. Root keys must already be in NFC,
 * since the matcher converts only the path side.
 */
#include "domain_search/path_key.h"

#include <vector>

#include "base/unicode.h"

namespace orvane::domain::search {
namespace {

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

}  // namespace

std::string normalize_path_separators(std::string_view path) {
  std::string key = to_nfc(path);
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

std::optional<std::string> normalize_match_path(std::string_view path, std::string_view root_key) {
  if (root_key.empty()) return std::nullopt;
  auto root_parts = components(root_key);
  // A root of "/" alone has no components and so matches nothing.
  if (root_parts.empty()) return std::nullopt;
  auto path_parts = components(path);
  if (path_parts.size() < root_parts.size()) return std::nullopt;
  for (std::size_t i = 0; i < root_parts.size(); ++i) {
    if (path_parts[i] != root_parts[i] && to_nfc(path_parts[i]) != root_parts[i]) {
      return std::nullopt;
    }
  }
  std::string rest;
  for (std::size_t i = root_parts.size(); i < path_parts.size(); ++i) {
    if (!rest.empty()) rest.push_back('/');
    rest.append(path_parts[i]);
  }
  // Empty means the path is the root itself, nullopt that it lies outside: "/a//b/c/" under "/a"
  // gives "b/c", spelled as in the input.
  return rest;
}

std::optional<std::string> volume_root_of(std::string_view path) {
  if (!path.empty() && path.front() == '/') return std::string("/");
  return std::nullopt;
}

std::string parent_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (path.size() == 1) return {};  // "/" itself
  // For "/a//b" the cut leaves "/a/", which the loop trims to "/a"; for "/a" it leaves nothing,
  // which becomes "/".
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  if (parent.empty()) return "/";
  return std::string(parent);
}

}  // namespace orvane::domain::search
