// The delete preview of user tags: what deleting them would strip (how many
// sounds carry them, how many child tags move up) and the token that lets
// orvane_node_delete take exactly those tags.
#include <set>

#include "base/result.h"
#include "domain_tags/smart_rule_tags.h"
#include "search_index/live_reads.h"
#include "node_support.h"
#include "node_tools.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
#include "tree_support_state.h"

namespace orvane::mcp_tools {

namespace ce = domain::change_events;
using infra::database::Connection;
using infra::database::DbError;

namespace {

// Every internal error of the preview carries this text; the detail, such as a database error's
// display, is passed beside it.
constexpr std::string_view kFailed = "failed to preview the tag deletion";

// What is read once for each distinct tag. The children are direct ones only, counted by
// parent_id, so a tag with 2 children that have 5 of their own gives 2.
struct TagFacts {
  std::string uuid;
  std::uint32_t id = 0;
  std::uint32_t children = 0;
};

// Adds in 64 bits and stops at the largest 32-bit value instead of wrapping: 4294967290 + 10 would
// be 4294967300 and gives 4294967295.
std::uint32_t add_u32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(sum);
}

}  // namespace

// Works in two passes: first every number is resolved and its row read, then the counts are taken
// for the tags found. A single number that finds nothing ends the call between the two, so a token
// never covers just part of what was asked.
mcp::BodyOutcome tag_delete_preview_body(const shell::AppHandle& app, const std::vector<std::string>& numbers) {
  if (!op_index_usable(app)) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  auto db = required_db(app);
  ORVANE_TRY(db);
  auto index = required_index(app);
  ORVANE_TRY(index);
  auto state = app.state().try_get<ce::OpIndexState>();
  if (!state) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));

  std::vector<TagFacts> found;
  std::set<std::string> seen;
  std::uint32_t missing = 0;
  for (const auto& number : numbers) {
    auto target = ce::resolve_op_index_ref(**db, *state, ce::OpIndexTree::Tag, number);
    if (!target) {
      // Only a number that names nothing is counted and passed over, so the reply can tell how
      // many there are. Other resolve errors end the call at once.
      if (target.error() == ce::kOpIndexNotFound) {
        ++missing;
        continue;
      }
      return unexpected(mcp::invalid_params(op_index_error_message(target.error())));
    }
    // Two numbers that lead to the same tag count once; otherwise its sounds and children would be
    // added twice and the token bound to it twice. A number that does not resolve never gets here,
    // so sent twice it adds 2 to the missing count.
    if (!seen.insert(target->uuid).second) continue;
    auto facts = infra::database::db::with_core(**db, [&](Connection& c) -> Result<std::optional<TagFacts>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT t.id, (SELECT COUNT(*) FROM tags k WHERE k.parent_id = t.id) "
                                         "FROM tags t WHERE t.uuid = ?1"));
      ORVANE_TRY(stmt.bind(1, std::string_view(target->uuid)));
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      // The number resolved but the tag's row is gone from the table: an empty optional, not an
      // error, and the caller counts it as missing.
      if (!row) return std::optional<TagFacts>();
      TagFacts f;
      f.uuid = target->uuid;
      ORVANE_TRY_ASSIGN(f.id, stmt.get_u32(0));
      ORVANE_TRY_ASSIGN(f.children, stmt.get_u32(1));
      return std::optional<TagFacts>(std::move(f));
    });
    if (!facts) return unexpected(mcp::internal_error(kFailed, facts.error().display()));
    if (!*facts) {
      ++missing;
      continue;
    }
    found.push_back(std::move(**facts));
  }
  json::Json reply = json::Json::object();
  // This is an ordinary reply with ok false, not a tool error. With 5 numbers of which 2 find
  // nothing, not_deletable is 2 and no token is issued.
  if (missing > 0) {
    reply["ok"] = false;
    reply["not_deletable"] = missing;
    reply["reasons"] = json::Json{{"not_found", missing}};
    return mcp::BodyReply{std::move(reply), "preview 不可 " + std::to_string(missing) + " 件"};
  }
  std::uint32_t files = 0, children = 0;
  {
    // Read access to the index lasts for this block only and is given up before the database is
    // asked about smart collections.
    auto access = (*index)->read();
    if (!access) return unexpected(mcp::internal_error(kFailed, access.error()));
    std::vector<std::uint32_t> ids;
    for (const auto& f : found) ids.push_back(f.id);
    auto counts = search_index::tagged_file_counts(*access, ids);
    if (!counts) return unexpected(mcp::internal_error(kFailed, counts.error()));
    for (std::size_t i = 0; i < found.size(); ++i) {
      // The counts come in the order of the ids, which were filled from the found tags, so one
      // position serves both. They are added tag by tag.
      files = add_u32(files, (*counts)[i]);
      children = add_u32(children, found[i].children);
    }
  }
  // The token is bound to uuids, not to the numbers sent or to row ids, so a renumbering between
  // preview and deletion cannot point it at other tags.
  std::vector<domain::organize::TokenTarget> binding;
  for (const auto& f : found) binding.push_back({f.uuid, "tag"});
  const auto count = static_cast<std::uint32_t>(found.size());
  reply["ok"] = true;
  reply["targets"] = count;
  reply["tags"] = count;
  reply["tagged_files"] = files;
  reply["child_tags"] = children;
  // Smart collections that name a tag keep their rules and select nothing.
  std::vector<std::int64_t> ids;
  for (const auto& f : found) ids.push_back(f.id);
  std::vector<std::string> warnings;
  for (const auto& name : domain::tags::smart_collections_naming_tags(**db, ids))
    warnings.push_back(domain::tags::tag_deletion_smart_warning(name));
  if (!warnings.empty()) reply["warnings"] = std::move(warnings);
  // Issued last, after every read that can fail, so a failed preview leaves no token behind.
  reply["confirm_token"] = shared_confirm_tokens(app)->issue_new(std::move(binding));
  return mcp::BodyReply{std::move(reply), "preview " + std::to_string(count) + " 件 / tags / token 発行"};
}

}  // namespace orvane::mcp_tools
