// orvane_smart_query_get: what one smart collection's saved rule says, for
// an assistant that explains it or plans a change to it.
#include "base/logging.h"
#include "base/result.h"
#include "search_index/live_reads.h"
#include "smart_outcome_read.h"
#include "tree_support_smart_disclosure.h"
#include "tree_support_snapshot.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

using infra::database::Connection;
using infra::database::DbError;

// Explains the saved rule of one smart collection, found by its number in a snapshot of the
// collection tree. The stored query is read from the database and then disclosed against the tag
// tree of the search index. A bad number, a wrong kind or a failed database read ends in an error.
// Once the query has been read, a missing index or a rule that cannot be disclosed still gives a
// normal reply, one that says the rule is unavailable, with the reason in the log.
constexpr std::string_view kLog = "orvane::mcp::collection_ops::read";
constexpr std::string_view kWrongKind =
    "collection-wrong-kind: that number points at a normal collection or a folder, but this tool "
    "only reads SMART "
    "collections (kind \"smart\" in orvane_collection_tree). A normal collection has no saved "
    "search rules; use "
    "orvane_collection_stats to see what is in it.";

// The rule disclosed against the tag tree the index holds.
Result<json::Json, std::string> disclose_rule(search_index::IndexAccess& access, const std::optional<std::string>& stored) {
  // The tag tree is handed to the callback, so the result is carried out through this variable. A
  // failed tree read and a failed disclosure both leave as a string error, which lets the caller
  // treat them alike.
  Result<json::Json, std::string> disclosed = json::Json();
  auto read = search_index::read_tag_tree(
      access, [&](const search_index::TagIndex& tags) { disclosed = disclose_smart_rule(stored, tags); });
  ORVANE_TRY(read);
  return disclosed;
}

}  // namespace

mcp::BodyOutcome smart_query_get_body(const shell::AppHandle& app, const SmartQueryGetArgs& args) {
  auto snapshot = read_collection_tree_snapshot(app, "smart_query_get");
  ORVANE_TRY(snapshot);
  // Numbers are compared as text after trimming, so " 3 " finds the node numbered "3" but "03"
  // does not.
  const std::string wanted = trim_text(args.index);
  std::optional<std::size_t> found;
  // The numbers list runs parallel to nodes: entry i in one belongs to entry i in the other.
  for (std::size_t i = 0; i < snapshot->nodes.size(); ++i)
    if (snapshot->numbers[i] == wanted) found = i;
  if (!found) return unexpected(mcp::invalid_params(std::string(kCollectionIndexNotFound)));
  const auto& node = snapshot->nodes[*found];
  // Folders share this refusal with normal collections, which is why the message speaks of both.
  if (node.kind != TreeNodeKind::Smart)
    return unexpected(mcp::invalid_params(std::string(kWrongKind)));

  auto db = required_db(app);
  ORVANE_TRY(db);
  auto stored = infra::database::db::with_core(
      **db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
        // The node comes from a snapshot taken earlier, so the row is asked for again by id and
        // kind. A row that is gone and a row with a null query both come back as an empty
        // optional, which is left to the disclosure to judge, not treated as a read error.
        ORVANE_TRY_ASSIGN(auto st,
                      c.prepare("SELECT query FROM lists WHERE id = ?1 AND kind = 'smart'"));
        ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(node.id)));
        ORVANE_TRY_ASSIGN(bool row, st.step());
        if (!row) return std::optional<std::string>{};
        ORVANE_TRY_ASSIGN(auto text, st.get_opt_text(0));
        return text;
      });
  if (!stored) {
    logging::record(logging::Level::Warn, kLog, "smart_query_get: query の読み出しに失敗",
                    {{"error", stored.error().display()}});
    return unexpected(mcp::invalid_params(std::string(kCollectionReadFailed)));
  }

  json::Json reply;
  std::optional<std::string> reason;
  auto index = app.state().try_get<search_index::SearchIndexState>();
  // Evaluated before the disclosure takes the index: never two holds at once.
  bool references_missing = false;
  if (index) {
    auto outcome = read_smart_outcome(**db, *index, node.uuid);
    // If the outcome cannot be read, the flag stays false and the status below is "ok", provided
    // the rule itself can be disclosed.
    references_missing = outcome && outcome->kind == domain::search::SmartOutcomeKind::RefsBroken;
  }
  // A missing index is turned into the same error type as a failed read, so one branch below
  // handles both.
  auto access = index ? index->read()
                      : Result<search_index::IndexAccess, std::string>(
                            unexpected(std::string("search index not loaded")));
  if (!access) {
    reason = access.error();
  } else if (auto disclosed = disclose_rule(*access, *stored); !disclosed) {
    reason = disclosed.error();
  } else {
    reply = json::Json::object();
    reply["index"] = wanted;
    // The status is set after this copy and so replaces a rule key of that name, while the index
    // is set before it and would give way to one.
    for (auto it = disclosed->begin(); it != disclosed->end(); ++it) reply[it.key()] = it.value();
    reply["status"] = references_missing ? std::string(kReferencesMissing) : std::string("ok");
  }
  if (reason) {
    logging::record(logging::Level::Warn, kLog,
                    "smart_query_get: 条件を開示できない (evaluation_unavailable)",
                    {{"error", *reason}});
    // Whatever the reason, the caller gets this uniform reply; the reason text itself is only
    // logged.
    reply = smart_rule_unavailable_reply(wanted);
  }
  // The log detail shows the index as it was sent, untrimmed, whereas the reply carries the
  // trimmed form.
  std::string detail =
      "index=" + args.index + " conditions=" + std::to_string(reply["conditions"].size());
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
