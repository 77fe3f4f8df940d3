// Tag references and tag paths.
#include "cli_queries/tag_refs.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/unicode.h"
#include "cli_queries/tree_names.h"

namespace orvane::cli::queries {
namespace {

// Turns a tag reference typed by the user into the id of one tag in the search index. A reference
// is tag:#<id>, tag:<path> or a bare path; resolve_tag_ref sorts out the form and hands paths to
// resolve_tag_path. That function tries the path byte for byte, then walks the tag tree comparing
// NFC forms. Failures come back as CmdError values with the code badArgs, notFound or ambiguous.
constexpr std::string_view kPathHint = "write the full tag path from the top, like \"Parent/Child\" (see: orvane get tags)";
constexpr std::string_view kRefHint =
    "write the full tag path from the top, like \"Parent/Child\", or tag:#<id> (see: orvane get tags). "
    "A missing tag is not created; create it first";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

CmdError path_error(std::string_view t) {
  return CmdError::make("badArgs", "a tag is a path like \"Parent/Child\" or tag:#<id>, got: \"" + std::string(t) + "\"");
}

// True for "Parent//Child", "/Child", "Parent/" and an empty path. A piece is trimmed for this
// test alone, so "Parent / Child" passes and is later looked up with its inner spaces.
bool has_blank_piece(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (trimmed(piece).empty()) return true;
    if (slash == std::string_view::npos) return false;
    start = slash + 1;
  }
}

}  // namespace

Result<std::uint32_t, CmdError> resolve_tag_path(const search_index::TagIndex& tags, std::string_view path) {
  // An exact hit returns at once, so a tag stored with these very bytes wins even when another tag
  // has the same NFC form.
  if (auto it = tags.path_to_id.find(std::string(path)); it != tags.path_to_id.end()) return it->second;
  const std::string wanted = to_nfc(path);
  std::vector<std::pair<std::uint32_t, std::string>> found;
  std::unordered_set<std::uint32_t> visited;  // a damaged tree with a loop still ends
  for (auto top : tags.root_tag_ids) {
    std::vector<std::uint32_t> stack{top};
    while (!stack.empty()) {
      auto id = stack.back();
      stack.pop_back();
      if (!visited.insert(id).second) continue;
      const auto* node = tags.node(id);
      if (!node) continue;
      // The walk goes on after a match, because two stored paths can share one NFC form: "é" as a
      // single code point and as "e" plus a combining accent. Upper and lower case still differ
      // here.
      if (to_nfc(node->path) == wanted) found.emplace_back(id, node->path);
      stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
  }
  if (found.size() == 1) return found.front().first;
  if (found.empty())
    return unexpected(CmdError::make("notFound", "no tag at: " + std::string(path)).with_hint(std::string(kPathHint)));
  SortedJson candidates = SortedJson::array();
  for (const auto& [id, stored] : found) candidates.push_back({{"id", id}, {"kind", "tag"}, {"name", stored}});
  auto error = CmdError::make("ambiguous", "tag " + std::string(path) + " matches " + std::to_string(found.size()) + " tags")
                   .with_hint("the tags differ only in Unicode normalization; rename one of them in the app");
  error.details = SortedJson{{"candidates", std::move(candidates)}};
  return unexpected(std::move(error));
}

Result<std::uint32_t, CmdError> resolve_tag_ref(const search_index::TagIndex& tags, std::string_view text) {
  const std::string_view t = trimmed(text);
  if (t.empty()) return unexpected(path_error(t));
  std::string_view path = t;
  if (t.substr(0, 4) == "tag:") {
    path = t.substr(4);
    if (path.empty()) return unexpected(path_error(t));
    // After the prefix a leading # means an id, with no fallback to a path. A bare "#5" without
    // tag: is looked up as a path.
    if (path.front() == '#') {
      auto digits = path.substr(1);
      std::uint32_t id = 0;
      bool digits_only = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      // tag:#4294967296 does not fit 32 bits, so from_chars reports an error and the text is
      // refused like letters or zero.
      if (!digits_only || ec != std::errc() || end != digits.data() + digits.size() || id == 0)
        return unexpected(CmdError::make("badArgs", "tag:#<id> must be a positive integer: " + std::string(t)));
      if (!tags.node(id))
        return unexpected(missing_id_error("tag", id));
      return id;
    }
  }
  if (has_blank_piece(path)) return unexpected(path_error(t));
  auto id = resolve_tag_path(tags, path);
  if (!id && id.error().code == "notFound") {
    // The error is copied to swap the hint, since this entry point also accepts ids. An ambiguous
    // error passes through with its candidates intact.
    auto error = id.error();
    error.hint = std::string(kRefHint);
    return unexpected(std::move(error));
  }
  return id;
}

}  // namespace orvane::cli::queries
