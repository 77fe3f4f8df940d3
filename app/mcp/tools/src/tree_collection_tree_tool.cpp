// orvane_collection_tree: the whole collection tree, or one part of it, with
// the numbers the window shows, for a client the user let see it by name.
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "base/logging.h"
#include "domain_change_events/collection_revisions.h"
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

// A 64-bit FNV-1a over fields, each closed by a byte no UTF-8 text holds.
class FieldHash {
 public:
  void mix(std::string_view bytes) {
    for (const unsigned char c : bytes) hash_ = (hash_ ^ c) * 1099511628211ull;
    hash_ = (hash_ ^ 0xFFu) * 1099511628211ull;
  }
  std::string hex() const {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text(16, '0');
    std::uint64_t h = hash_;
    for (int at = 15; at >= 0; --at, h >>= 4) text[static_cast<std::size_t>(at)] = kHex[h & 0xFu];
    return text;
  }

 private:
  std::uint64_t hash_ = 14695981039346656037ull;
};

// What a part's tree_revision stands for. The shape is where the parts join:
// every node of the scope in order with its number, kind, parent and
// position, and the unnumbered ones by place. The words are what the nodes
// say (names, locks). The revision is the program's count of collection
// changes when the part was read, which its log can turn into the nodes
// changed since.
struct PartsToken {
  std::string shape;
  std::string words;
  std::optional<std::uint64_t> revision;

  std::string text() const { return shape + words + (revision ? "." + std::to_string(*revision) : std::string()); }
  static std::optional<PartsToken> parse(std::string_view text) {
    if (text.size() < 32) return std::nullopt;
    PartsToken out{std::string(text.substr(0, 16)), std::string(text.substr(16, 16)), std::nullopt};
    const std::string_view rest = text.substr(32);
    if (rest.empty()) return out;
    if (rest.size() < 2 || rest.front() != '.') return std::nullopt;
    std::uint64_t revision = 0;
    const auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), revision);
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    out.revision = revision;
    return out;
  }
};

template <typename ParentNumber>
PartsToken scope_token(const std::vector<CollectionTreeNode>& nodes, const std::vector<std::optional<std::string>>& numbers,
                       const std::vector<std::size_t>& scope, const ParentNumber& parent_number,
                       std::optional<std::uint64_t> revision) {
  FieldHash shape;
  FieldHash words;
  for (const std::size_t i : scope) {
    const auto& node = nodes[i];
    shape.mix(numbers[i] ? *numbers[i] : std::string_view("-"));
    shape.mix(tree_node_kind_name(node.kind));
    shape.mix(parent_number(node).value_or("-"));
    shape.mix(std::to_string(node.position));
    words.mix(node.name);
    words.mix(node.locked ? "1" : "0");
  }
  return PartsToken{shape.hex(), words.hex(), revision};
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
  // Taken before the rows are read, so a change read early is only named again.
  const auto revisions = app.state().try_get<domain::change_events::CollectionRevisions>();
  const std::optional<std::uint64_t> revision_now =
      revisions ? std::optional<std::uint64_t>(revisions->revision()) : std::nullopt;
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
      std::unordered_set<std::uint32_t> folders{nodes[*found].id};
      for (std::size_t i = *found + 1; i < nodes.size(); ++i) {
        const auto& parent = nodes[i].parent_folder_id;
        if (!parent || !folders.contains(*parent)) continue;
        scope.push_back(i);
        if (nodes[i].kind == TreeNodeKind::Folder) folders.insert(nodes[i].id);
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
  const PartsToken token = scope_token(nodes, numbers, scope, parent_number, revision_now);
  std::uint32_t listed = 0;
  for (const std::size_t i : scope) {
    if (numbers[i])
      listed = saturating_add(listed);
    else
      omitted = saturating_add(omitted);
  }

  // A later part of a tree too large for one reply starts after the node
  // the previous part ended with. While the tree keeps its shape the parts
  // join up, and a node already sent that was renamed or locked meanwhile
  // comes again, as it is now, in changed_nodes. Once a node was added,
  // deleted or moved they no longer join (a node moved before the cut would
  // be missed, one moved after it sent twice), nor when the program cannot
  // say which nodes changed: the reply says so and starts the tree again.
  std::size_t first = 0;
  bool changed_since_first_part = false;
  std::vector<std::size_t> sent_and_changed;
  const std::string after = args.after_index ? trim_text(*args.after_index) : std::string();
  if (!after.empty()) {
    const std::string part_of = args.tree_revision ? trim_text(*args.tree_revision) : std::string();
    if (part_of.empty()) return unexpected(mcp::invalid_params(std::string(kTreeRevisionMissing)));
    const auto earlier = PartsToken::parse(part_of);
    bool joins = earlier && earlier->shape == token.shape;
    if (joins) {
      std::optional<std::size_t> found;
      for (std::size_t at = 0; at < scope.size(); ++at)
        if (numbers[scope[at]] == after) found = at;
      if (!found) return unexpected(mcp::invalid_params(std::string(kCollectionIndexNotFound)));
      first = *found + 1;
    }
    // Counts are no words of the token: with them the nodes the log names are sent again too.
    if (joins && (earlier->words != token.words || args.include_counts)) {
      std::optional<infra::database::CollectionTouches> changed;
      if (revisions && earlier->revision) changed = revisions->since(*earlier->revision).changed;
      if (changed) {
        for (std::size_t at = 0; at < first; ++at) {
          const std::size_t i = scope[at];
          const auto& named = nodes[i].kind == TreeNodeKind::Folder ? changed->folders : changed->collections;
          if (numbers[i] && named.contains(nodes[i].id)) sent_and_changed.push_back(i);
        }
      } else if (earlier->words != token.words) {
        joins = false;
      }
    }
    if (!joins) {
      changed_since_first_part = true;
      first = 0;
      sent_and_changed.clear();
    }
  }

  auto db = app.state().try_get<infra::database::Db>();
  std::uint32_t smart_counted = 0;
  std::uint32_t counts_omitted = 0;
  auto record_of = [&](std::size_t i) {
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
    return record;
  };
  auto count_into = [&](std::size_t i, json::Json& record) {
    const auto& node = nodes[i];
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
  };

  // The nodes sent before that changed go first and take their room in the
  // line: at most as many as the program's log names, far below a part.
  std::size_t line_bytes = 0;
  json::Json changed_nodes = json::Json::array();
  for (const std::size_t i : sent_and_changed) {
    json::Json record = record_of(i);
    count_into(i, record);
    line_bytes += bytes_on_the_line(record);
    changed_nodes.push_back(std::move(record));
  }
  json::Json out_nodes = json::Json::array();
  std::uint32_t not_sent = 0;
  std::string last_sent;
  for (std::size_t at = first; at < scope.size(); ++at) {
    const std::size_t i = scope[at];
    if (not_sent > 0) {
      if (numbers[i]) not_sent = saturating_add(not_sent);
      continue;
    }
    if (!numbers[i]) continue;
    json::Json record = record_of(i);
    // Checked before a count is taken, with room for the count's own words,
    // so a node left for the next part costs no evaluation here.
    constexpr std::size_t kCountRoom = 64;
    if (line_bytes + bytes_on_the_line(record) + kCountRoom > kNodeBytesPerReply && !out_nodes.empty()) {
      not_sent = 1;
      continue;
    }
    count_into(i, record);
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
  if (!changed_nodes.empty()) reply["changed_nodes"] = std::move(changed_nodes);
  if (not_sent > 0) {
    reply["nodes_not_sent"] = not_sent;
    reply["continue_after_index"] = last_sent;
    reply["tree_revision"] = token.text();
  }
  std::string detail = std::to_string(sent) + " nodes / omitted=" + std::to_string(counts_omitted);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
