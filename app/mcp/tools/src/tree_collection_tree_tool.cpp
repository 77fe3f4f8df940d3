// orvane_collection_tree: the whole collection tree, or one part of it, with
// the numbers the window shows, for a client the user let see it by name.
#include <unordered_map>

#include "base/logging.h"
#include "base/result.h"
#include "domain_organize/mcp_error_map.h"
#include "tree_support_snapshot.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

using infra::database::Connection;
using infra::database::DbError;

constexpr std::uint32_t kSmartCountsPerCall = 20;

// The nodes of one reply stay within this many bytes as they travel: the
// assistants' standard client drops a connection whose line passes 10 MiB,
// and the rest of the line (envelope, a notice) needs far less than the room
// left. A larger tree is sent in parts the caller asks for in turn.
constexpr std::size_t kNodeBytesPerReply = 8u << 20;

// A record's size inside the reply line, where the tool's JSON text is
// itself a JSON string: every quote and backslash gains a backslash.
std::size_t bytes_on_the_line(const json::Json& record) {
  const std::string text = record.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  std::size_t size = text.size() + 1;  // the comma before the next record
  for (const char c : text)
    if (c == '"' || c == '\\') ++size;
  return size;
}

std::uint32_t saturating_add(std::uint32_t a) { return a == 0xFFFFFFFFu ? a : a + 1; }

// What one tree of parts was cut from: every node of the scope in order, with
// its number, kind, name, parent, position and lock, and the unnumbered ones
// by place. A change of any of them between two parts changes the revision.
template <typename ParentNumber>
std::string scope_revision(const std::vector<CollectionTreeNode>& nodes,
                           const std::vector<std::optional<std::string>>& numbers,
                           const std::vector<std::size_t>& scope, const ParentNumber& parent_number) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  auto mix = [&hash](std::string_view bytes) {
    for (const unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ 0xFFu) * 1099511628211ull;  // a field's end: no byte of UTF-8 text
  };
  for (const std::size_t i : scope) {
    const auto& node = nodes[i];
    mix(numbers[i] ? *numbers[i] : std::string_view("-"));
    mix(tree_node_kind_name(node.kind));
    mix(node.name);
    mix(parent_number(node).value_or("-"));
    mix(std::to_string(node.position));
    mix(node.locked ? "1" : "0");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int at = 15; at >= 0; --at, hash >>= 4) text[static_cast<std::size_t>(at)] = kHex[hash & 0xFu];
  return text;
}

Result<std::uint32_t, DbError> collection_item_count(infra::database::Db& db, std::uint32_t id) {
  return infra::database::db::with_core(db, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT COUNT(*) FROM list_items WHERE list_id = ?1"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return 0u;
    ORVANE_TRY_ASSIGN(auto n, st.get_i64(0));
    return n > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
  });
}

}  // namespace

const std::string_view kCollectionTreeNotDisclosed =
    "collection-tree-not-disclosed: the user has not enabled disclosure of collection names and "
    "tree structure to "
    "the AI in this orvane, so orvane_collection_tree is unavailable. This is NOT a restriction on "
    "editing: any "
    "collection the user points at by its operation index number can still be read and edited with "
    "orvane_collection_stats, orvane_smart_query_get, orvane_collection_organize and "
    "orvane_collection_delete_preview (check op_index_enabled in orvane_ping). Ask for this "
    "setting only when you "
    "genuinely need to see the WHOLE tree by name: ask the user to open the app's settings, go to "
    "the AI "
    "integration settings, and enable the setting that shows collection names and folder structure "
    "to the AI; "
    "then retry. Describe it to them as \"the setting that lets the AI see collection names and "
    "folder "
    "structure\" rather than quoting an exact label - do not invent menu wording. You cannot "
    "change this setting "
    "from MCP. Worth telling them why it helps: with it on you can read the whole tree and tidy it "
    "up in one go, "
    "instead of re-running searches or asking for numbers one at a time. Tell them WHY it is off "
    "to begin with and "
    "what it costs, so they can decide rather than just being asked: it starts off because the "
    "names and "
    "structure of their collections are theirs to share deliberately, not by default; turning it "
    "on lets you read "
    "collection names, structure and counts, and nothing more - file names, paths, library names "
    "and audio data "
    "still never reach you either way; and they can switch it back off at any time.";

mcp::BodyOutcome collection_tree_body(const shell::AppHandle& app, const CollectionTreeArgs& args) {
  auto snapshot = read_collection_tree_snapshot(app, "collection_tree");
  ORVANE_TRY(snapshot);
  const auto& nodes = snapshot->nodes;
  const auto& numbers = snapshot->numbers;

  // Which nodes the call covers, in display order.
  std::vector<std::size_t> scope;
  std::uint32_t omitted = 0;
  const std::string wanted = args.scope_index ? trim_text(*args.scope_index) : std::string();
  if (wanted.empty()) {
    for (std::size_t i = 0; i < nodes.size(); ++i) scope.push_back(i);
  } else {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (numbers[i] == wanted) found = i;  // a number given twice: the later node
    if (!found) return unexpected(mcp::invalid_params(std::string(kCollectionIndexNotFound)));
    if (nodes[*found].kind != TreeNodeKind::Folder) {
      scope.push_back(*found);
    } else {
      std::vector<std::uint32_t> folders{nodes[*found].id};
      for (std::size_t i = *found + 1; i < nodes.size(); ++i) {
        const auto& parent = nodes[i].parent_folder_id;
        if (!parent || std::find(folders.begin(), folders.end(), *parent) == folders.end())
          continue;
        scope.push_back(i);
        if (nodes[i].kind == TreeNodeKind::Folder) folders.push_back(nodes[i].id);
      }
    }
  }

  std::unordered_map<std::string, std::string> number_of_row;
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (numbers[i]) number_of_row[nodes[i].row_key] = *numbers[i];
  auto parent_number = [&](const CollectionTreeNode& node) -> std::optional<std::string> {
    if (!node.parent_folder_id) return std::nullopt;
    auto parent = number_of_row.find("folder:" + std::to_string(*node.parent_folder_id));
    if (parent == number_of_row.end()) return std::nullopt;
    return parent->second;
  };
  const std::string revision = scope_revision(nodes, numbers, scope, parent_number);
  std::uint32_t listed = 0;
  for (const std::size_t i : scope) {
    if (numbers[i])
      listed = saturating_add(listed);
    else
      omitted = saturating_add(omitted);
  }

  // A later part of a tree too large for one reply starts after the node
  // the previous part ended with, in the tree that part was cut from. Once
  // the tree has changed the parts no longer join up (a node moved before
  // the cut would be missed, one moved after it sent twice), so the reply
  // says so and starts the tree again from its beginning.
  std::size_t first = 0;
  bool changed_since_first_part = false;
  const std::string after = args.after_index ? trim_text(*args.after_index) : std::string();
  if (!after.empty()) {
    const std::string part_of = args.tree_revision ? trim_text(*args.tree_revision) : std::string();
    if (part_of.empty()) return unexpected(mcp::invalid_params(std::string(kTreeRevisionMissing)));
    if (part_of != revision) {
      changed_since_first_part = true;
    } else {
      std::optional<std::size_t> found;
      for (std::size_t at = 0; at < scope.size(); ++at)
        if (numbers[scope[at]] == after) found = at;
      if (!found) return unexpected(mcp::invalid_params(std::string(kCollectionIndexNotFound)));
      first = *found + 1;
    }
  }

  auto db = app.state().try_get<infra::database::Db>();
  json::Json out_nodes = json::Json::array();
  std::uint32_t smart_counted = 0;
  std::uint32_t counts_omitted = 0;
  std::size_t line_bytes = 0;
  std::uint32_t not_sent = 0;
  std::string last_sent;
  for (std::size_t at = first; at < scope.size(); ++at) {
    const std::size_t i = scope[at];
    if (not_sent > 0) {
      if (numbers[i]) not_sent = saturating_add(not_sent);
      continue;
    }
    if (!numbers[i]) continue;
    const auto& node = nodes[i];
    json::Json record = json::Json::object();
    record["index"] = *numbers[i];
    record["kind"] = tree_node_kind_name(node.kind);
    record["name"] = domain::organize::sanitize_display_name(node.name);
    record["parent_index"] = nullptr;
    if (auto parent = parent_number(node)) record["parent_index"] = *parent;
    record["position"] = node.position;
    record["locked"] = node.locked;
    record["item_count"] = nullptr;
    // Checked before a count is taken, with room for the count's own words,
    // so a node left for the next part costs no evaluation here.
    constexpr std::size_t kCountRoom = 64;
    if (line_bytes + bytes_on_the_line(record) + kCountRoom > kNodeBytesPerReply && !out_nodes.empty()) {
      not_sent = 1;
      continue;
    }
    if (args.include_counts && node.kind == TreeNodeKind::Collection) {
      auto count = db ? collection_item_count(*db, node.id)
                      : Result<std::uint32_t, DbError>(unexpected(DbError::other("no database")));
      if (count) {
        record["item_count"] = *count;
      } else {
        logging::record(logging::Level::Warn, "orvane::mcp::tools",
                        "collection_tree: 件数の取得に失敗", {{"error", count.error().display()}});
        record["count_status"] = "evaluation_unavailable";
      }
    } else if (args.include_counts && node.kind == TreeNodeKind::Smart) {
      if (smart_counted < kSmartCountsPerCall) {
        ++smart_counted;
        if (auto count = smart_count_for_read(app, node.uuid))
          record["item_count"] = *count;
        else
          record["count_status"] = std::string(count.error());
      } else {
        counts_omitted = saturating_add(counts_omitted);
      }
    }
    line_bytes += bytes_on_the_line(record);
    last_sent = *numbers[i];
    out_nodes.push_back(std::move(record));
  }
  const std::size_t sent = out_nodes.size();
  json::Json reply = json::Json::object();
  reply["nodes"] = std::move(out_nodes);
  reply["total_nodes"] = listed;  // the scope's, however many parts it comes in
  reply["counts_omitted"] = counts_omitted;
  reply["nodes_omitted"] = omitted;
  if (changed_since_first_part) reply["tree_changed"] = true;
  if (not_sent > 0) {
    reply["nodes_not_sent"] = not_sent;
    reply["continue_after_index"] = last_sent;
    reply["tree_revision"] = revision;
  }
  std::string detail = std::to_string(sent) + " nodes / omitted=" + std::to_string(counts_omitted);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
