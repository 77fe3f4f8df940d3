// The tag ids an assistant may use.
#include "mcp_support/tag_checks.h"

#include <algorithm>
#include <string>

#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"

namespace orvane::mcp_support {

namespace {

using domain::search::ascii_lowercase;

// Compares in ASCII lowercase on both sides, so "air" matches "AIR". Each call scans the catalogue
// from its start.
bool official_category(std::string_view name) {
  std::string lower = ascii_lowercase(name);
  for (const auto& e : domain::tags::ucs_catalog()) {
    if (ascii_lowercase(e.category) == lower) return true;
  }
  return false;
}

// Both names must match within the same catalogue entry; a subcategory that exists only under
// another category is refused.
bool official_subcategory(std::string_view category, std::string_view name) {
  std::string cat = ascii_lowercase(category);
  std::string sub = ascii_lowercase(name);
  for (const auto& e : domain::tags::ucs_catalog()) {
    if (ascii_lowercase(e.category) == cat && ascii_lowercase(e.subcategory) == sub) return true;
  }
  return false;
}

// Accepts null and answers false, so the result of a node lookup can be passed straight in. A tag
// named "UCS" below another tag is not the root.
bool is_ucs_root(const search_index::TagNode* node) {
  return node && !node->parent_id && ascii_lowercase(node->name) == "ucs";
}

}  // namespace

// Accepts three levels: the root, an official category right below it, and an official subcategory
// below that. Anything deeper fails because its grandparent is not the root, and a tag with a
// made-up name under the root is refused as well.
bool is_ucs_tag(const search_index::TagIndex& tags, std::uint32_t tag_id) {
  const auto* node = tags.node(tag_id);
  if (!node) return false;
  if (is_ucs_root(node)) return true;
  if (!node->parent_id) return false;
  const auto* parent = tags.node(*node->parent_id);
  if (is_ucs_root(parent)) return official_category(node->name);
  if (!parent || !parent->parent_id) return false;
  return is_ucs_root(tags.node(*parent->parent_id)) && official_category(parent->name) &&
         official_subcategory(parent->name, node->name);
}

// Expects at least one id. Seven ids 1 to 7 give "1, 2, 3, 4, 5 and 2 more"; exactly five give no
// tail.
mcp::McpError missing_tag_ids(const std::vector<std::uint32_t>& ids) {
  // The first few and how many more: a reply that echoed every id of a long
  // list would grow with it (and read as bulk data).
  constexpr std::size_t kShown = 5;
  std::string listed;
  for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) listed += (listed.empty() ? "" : ", ") + std::to_string(ids[i]);
  if (ids.size() > kShown) listed += " and " + std::to_string(ids.size() - kShown) + " more";
  const bool one = ids.size() == 1;
  // An undo gives a tag its old id back, so a missing one was deleted.
  return mcp::invalid_params(std::string(one ? "no tag has the id " : "no tag has the ids ") + listed + " now: " +
                             (one ? "it was" : "each was") +
                             " deleted (orvane_tag_list_own lists the tags you created with their ids now)");
}

Result<void, mcp::McpError> check_tag_ids_usable(OwnRecords& own, const search_index::TagIndex& tags,
                                                 const std::vector<std::uint32_t>& ids) {
  std::vector<std::uint32_t> missing;
  for (auto id : ids) {
    // Keeps the order of first appearance and drops repeats, so one missing id given twice is
    // still reported in the singular.
    if (!tags.node(id) && std::find(missing.begin(), missing.end(), id) == missing.end()) missing.push_back(id);
  }
  // Existence is settled for the whole list before any permission is checked. An id that is both
  // gone and not the caller's own is therefore reported as deleted, not as forbidden.
  if (!missing.empty()) return unexpected(missing_tag_ids(missing));
  for (auto id : ids) {
    // Either ground is enough. The first id with neither ends the check, and an empty list passes.
    if (own.is_own_tag(id) || is_ucs_tag(tags, id)) continue;
    return unexpected(mcp::invalid_params(
        "one or more tag_ids cannot be used via MCP; only tags created with orvane_tag_create in this app "
        "session and UCS tags (under the UCS root) are accepted. Note: tags created in a previous app session "
        "are no longer usable after a restart"));
  }
  return {};
}

}  // namespace orvane::mcp_support
