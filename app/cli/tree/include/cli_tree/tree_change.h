#pragma once
// What a tree verb hands to the layer that applies it: the steps of the
// change (by uuid, so a step finds its node again at run time), the reply as
// a dry run shows it and the line for the operations log. Verbs build it by
// reading only; `apply_tree_change` runs its steps as one undo step.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_tree/tree_rules.h"
#include "database/db.h"
#include "domain_mutation/mutation_effects.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::cli::tree {

using infra::database::Db;

namespace op {
struct Rename {
  std::string uuid, name, kind;
};
// Places the node at `index` among its parent's children of its kind
// (4294967295 or any index past the end: last), moving it there first when
// the parent is another one.
struct Position {
  std::string uuid, kind;
  std::optional<std::string> parent;
  std::uint32_t index = 0;
};
struct CreateNode {
  std::string uuid, name;
  std::optional<std::string> parent;
  std::string kind;
};
struct CreateSmartCollection {
  std::string uuid, name;
  std::optional<std::string> parent;
  std::string query;
};
struct SmartRules {
  std::string uuid, query;
};
// A tag, collection or folder; its children move up to its parent.
struct DeleteNode {
  std::string uuid, kind;
};
struct SortChildren {
  std::optional<std::string> parent;
  std::string kind;  // "collection", "library" or "tag"
};
struct SetRealtimeUpdates {
  std::string library_uuid;
  bool on = false;
};
struct LibrarySetChange {
  std::optional<domain::mutation::LibrarySetSnap> before, after;
  std::vector<domain::mutation::OrderChange> orders;
};
// Members of a regular collection, in the order given. Adding passes over
// keys that are members already and stops at the cap of 20000 members.
struct AddItems {
  std::string uuid;
  std::vector<domain::mutation::ItemKey> keys;
};
struct RemoveItems {
  std::string uuid;
  std::vector<domain::mutation::ItemKey> keys;
};
// The whole member list in its new order.
struct ItemOrder {
  std::string uuid;
  std::vector<domain::mutation::ItemKey> keys;
};
// The members in random order.
struct ShuffleItems {
  std::string uuid;
};
}  // namespace op

using TreeOp = std::variant<op::Rename, op::Position, op::CreateNode, op::CreateSmartCollection, op::SmartRules,
                            op::DeleteNode, op::SortChildren, op::SetRealtimeUpdates, op::LibrarySetChange,
                            op::AddItems, op::RemoveItems, op::ItemOrder, op::ShuffleItems>;

inline constexpr std::uint32_t kLastPlace = 4294967295u;

// The mutation steps of one op: one, or two for a deletion (delete with its
// tombstone, then the order of the level it left). Touches no data.
std::vector<domain::mutation::TreeStep> tree_step_actions(const TreeOp& op, Db& db);

// One deleted node (by uuid) and the children its deletion numbered.
struct DeletionRenames {
  std::string uuid;
  std::vector<domain::mutation::RenamedChild> renamed;
};
// The reply's "renamed" of deletions made in this order: each child once,
// from its first name to its last, none that the change deleted too or that
// ends under the name it had. A dry run and the run report alike.
SortedJson renamed_report(const std::vector<DeletionRenames>& deletions);

struct CreatedNode {
  std::string kind;  // the table's kind text: "collection_folder", "tag", ...
  std::string uuid;
};

struct TreeChange {
  enum class Kind { TreeSteps, ScratchReorder, ScratchRemoval };
  Kind kind = Kind::TreeSteps;
  std::vector<std::uint32_t> scratch_items;
  std::vector<TreeOp> steps;
  std::string summary;
  std::optional<CreatedNode> created_node;
  SortedJson reply;
  bool report_renames = false;
  // Sounds the command changes, held against the command line's per-command
  // limit; none when the command changes no sounds.
  std::optional<std::uint64_t> sound_count;
  // Set when the change is carried out only in part on purpose (more sounds
  // than a collection holds): the change is applied and then answered as
  // partial (exit 5) with this error beside the reply.
  std::optional<CmdError> partial;
  // Set when the selection covers libraries whose catalogue cannot be read
  // (libraries_left_out_error): the change is made everywhere else and then
  // answered as partial (exit 5), in a plan as well.
  std::optional<CmdError> unreached;
  // A smart collection's rule whose sounds the reply's "files" reports once
  // the change is made (a dry run counts them when it prepares).
  struct SmartCount {
    std::string rule;
    std::int64_t now_seconds = 0;
  };
  std::optional<SmartCount> count_smart_after;
};

// The input of the move rule.
struct MoveRequest {
  std::string kind;  // node kind text
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;  // after any rename the command asked for
  bool reparent = false;
  // With `reparent`: the destination parent's id and uuid, none for the top level.
  std::optional<std::pair<std::uint32_t, std::string>> destination;
  std::optional<std::uint32_t> position;  // from 1
};

// Plans moving a node or changing its place: refuses a move into itself or
// a descendant and positions past the end, renames a tag or folder whose name
// is taken at the destination. Appends to `steps` and `renamed`; answers
// whether anything changes.
Result<bool, CmdError> plan_node_move(Db& db, const MoveRequest& request, std::vector<TreeOp>& steps,
                                      std::vector<SortedJson>& renamed);

struct ApplyStates {
  Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  domain::mutation::UndoHistory* history = nullptr;
  // An add that meets the member cap when it runs fails the whole change
  // (plans), instead of adding what fits and answering partial.
  bool adds_all_or_nothing = false;
};

struct AppliedChange {
  SortedJson reply;
  std::string summary;
  bool changed = false;
  domain::mutation::MutationBroadcastPlan effects;
  std::optional<CmdError> partial;  // the change was made, but not all of it
};

// The step of a change that failed, as the runner reports it, with every
// position one of `TreeChange::steps` (from 0).
struct FailedTreeStep {
  std::size_t step = 0;
  std::string reason;                          // why the step was refused, when it says
  std::vector<std::uint32_t> failed_libraries;  // whose database could not be written
  std::vector<std::size_t> not_rolled_back;    // steps whose change may remain, ascending
};

struct TreeChangeFailure {
  CmdError error;
  std::optional<FailedTreeStep> failed;  // none when no step failed (the journal, the index)
};

// Runs the steps as one journalled change (one undo step); a failure rolls
// back what ran and says which step failed. Sets the created node's "id" in
// the reply.
Result<AppliedChange, TreeChangeFailure> run_tree_change_steps(const ApplyStates& states, TreeChange change);
// The same, answering with the error alone.
Result<AppliedChange, CmdError> apply_tree_change(const ApplyStates& states, TreeChange change);

// The command line's error for a failed change: code and hint by its kind.
CmdError mut_error_to_cmd_error(const domain::mutation::MutError& error);
// writeFailed "the disk of the data folder is full": what any change a full
// data folder stopped answers.
CmdError disk_full_error();

}  // namespace orvane::cli::tree
