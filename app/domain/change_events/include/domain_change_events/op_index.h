#pragma once
// The operation index: a short number for every node of the library, tag and
// collection trees, shown as a badge so a person and an assistant can name the
// same node. It lives in memory only, is built on first use, is patched after
// every change (numbers stay while their node exists; new nodes get fresh
// ones) and is announced with "op-index-changed": whole after a build, and
// after a patch only the badges that changed. Used only while the
// operation-index switch and AI integration are both on.
//
// Lock order: the index's lock, then database connection locks.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "database/db.h"
#include "domain_change_events/data_changed.h"
#include "domain_collections/op_index_numbering.h"
#include "shell/app_handle.h"

namespace orvane::domain::change_events {

enum class OpIndexTree : std::uint8_t { Library = 0, Tag = 1, Collection = 2 };

struct OpIndexSubRow {
  std::string key;    // "dir#<library uuid>#<path>"
  std::string ui_id;  // "dir:<library id>:<path>"
};

struct OpIndexRow {
  std::string key;    // identity: "of#", "lib#", "tag#", "lfolder#", "list#" + uuid
  std::string ui_id;  // the front-end's id: "of:", "lib:", "tag:", "folder:", "list:" + id
  std::vector<OpIndexSubRow> subs;
};

struct OpIndexInner {
  std::array<std::vector<OpIndexRow>, 3> rows;
  std::array<collections::OpIndexNumbering, 3> numbering;
  std::uint64_t generation = 0;
  bool built = false;
};

// Managed from set-up, `enabled` from the stored switch.
class OpIndexState {
 public:
  explicit OpIndexState(bool enabled) : enabled(enabled) {}
  PoisonableMutex<OpIndexInner> inner;
  std::atomic<bool> enabled;
};

inline constexpr std::string_view kOpIndexPoisoned = "op-index state poisoned";
inline constexpr std::string_view kOpIndexDisabled = "op-index-disabled";
inline constexpr std::string_view kOpIndexNotFound = "op-index-not-found";

// app_config switches: true only for a row holding exactly "1"; a missing row
// or a failed read is off.
bool read_app_switch(infra::database::Db& db, std::string_view key);
bool read_collection_ops_settings(infra::database::Db& db);  // mcp_tree_disclosure_enabled
bool ai_integration_enabled_value(infra::database::Db& db);  // ai_integration_enabled
bool read_op_index_setting(infra::database::Db& db);         // mcp_op_index_enabled

// Reloads all three trees and numbers them from 1; generation + 1, built.
// Errors: the first failing loader's text (numbering untouched).
[[nodiscard]] Result<void, std::string> rebuild_op_index(infra::database::Db& db, OpIndexInner& inner);

// Brings the trees named by a change up to date and sends "op-index-changed";
// silent when switched off or unusable. Called by broadcast_data_changed and
// by the scan job and library import directly.
void patch_op_index(const shell::AppHandle& app, const std::vector<DataDomain>& domains);

// One badge: the front-end's id of the node (a view into its row) and its
// number, or for a folder inside a library the library's number and its own.
struct OpIndexLabel {
  std::string_view id;
  std::uint32_t head = 0;
  std::uint32_t sub = 0;  // 0: the row itself
  std::string text() const;  // "7", or "7-03"
};
std::vector<OpIndexLabel> op_index_labels(const collections::OpIndexNumbering& numbering,
                                          const std::vector<OpIndexRow>& rows);

// The entries {"id", "label"} of one tree: a row's label is its number, a
// folder inside a library "<library number>-<two or more digits>".
json::Json op_index_entries(const collections::OpIndexNumbering& numbering,
                            const std::vector<OpIndexRow>& rows);

// {"enabled", "toggleEnabled", "collectionOpsEnabled", "generation",
//  "library", "tag", "collection"}; `inner` absent gives the switched-off form.
json::Json op_index_snapshot(const OpIndexInner* inner, bool toggle_enabled,
                             bool collection_ops_enabled);

// Past this many badges changed at once a patch is announced whole.
inline constexpr std::size_t kMaxOpIndexChanges = 5000;

// What differs between the labels `before` held (per tree; none: that tree
// was not patched) and those of `now`: {"<tree>": {"set": [entries], "gone":
// [ids]}} for each tree that differs; none past kMaxOpIndexChanges.
std::optional<json::Json> op_index_changes(const OpIndexInner& now,
                                           const std::array<std::optional<std::vector<OpIndexLabel>>, 3>& before);

// A patch as a window holding generation `since` applies it: the switches,
// "generation", "since" and "changes". A window at another generation reads
// the whole snapshot instead.
json::Json op_index_patch(const OpIndexInner& now, std::uint64_t since, bool toggle_enabled,
                          bool collection_ops_enabled, json::Json changes);

void emit_op_index_changed(const shell::AppHandle& app, const json::Json& snapshot);

// ---- references --------------------------------------------------------

struct OpIndexTarget {
  enum class Kind { Library, Folder, Tag, Collection, SmartCollection, OrganizingFolder, CollectionFolder };
  Kind kind = Kind::Library;
  std::string uuid;
  std::string path;  // Folder only
  bool operator==(const OpIndexTarget&) const = default;
};

// "3" or "1-01" in `tree` to the node's identity. Never builds the index.
// Errors: "op-index-disabled", "op-index state poisoned", "op-index-not-found".
[[nodiscard]] Result<OpIndexTarget, std::string> resolve_op_index_ref(infra::database::Db& db,
                                                                      OpIndexState& state,
                                                                      OpIndexTree tree,
                                                                      std::string_view reference);

}  // namespace orvane::domain::change_events
