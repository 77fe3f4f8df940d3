// Tree ops to mutation steps, the move rule and the run of a tree change.
#include "cli_tree/tree_change.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "base/result.h"
#include "base/unicode.h"
#include "cli/ready_errors.h"
#include "cli_tree/collection_members.h"
#include "cli_tree/smart_rules.h"
#include "cli_tree/tree_reads.h"
#include "database/collections.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tag_paths.h"

namespace orvane::cli::tree {
namespace {

namespace mut = domain::mutation;
using infra::database::Connection;
using infra::database::DbError;
namespace db = infra::database::db;

// Kinds that get the sibling name check when created or renamed, and the cycle check and automatic
// renaming when moved. A plain "collection" is not among them, so it skips all of these.
bool folder_like(std::string_view kind) {
  return kind == "tag" || kind == "collection_folder" || kind == "organizing_folder";
}

// Tombstone types keep the uuid either in a `folder` member or directly, and the choice is made at
// compile time. A new tombstone type with neither does not compile here.
std::string deleted_uuid(const mut::NodeTombstone& tombstone) {
  return std::visit(
      [](const auto& t) -> std::string {
        if constexpr (requires { t.folder.uuid; }) return t.folder.uuid;
        else return t.uuid;
      },
      tombstone);
}

// The children the run's deletions gave a numbered name, from their tombstones.
SortedJson renamed_from_records(const std::vector<mut::OpRecord>& records) {
  std::vector<DeletionRenames> deletions;
  for (const auto& record : records) {
    const auto* deletion = std::get_if<mut::NodeDelete>(&record);
    if (!deletion) continue;
    DeletionRenames one{deleted_uuid(deletion->tombstone), {}};
    std::visit(
        [&](const auto& tombstone) {
          if constexpr (requires { tombstone.renamed; }) one.renamed = tombstone.renamed;
        },
        deletion->tombstone);
    // A deletion without renamed children is kept too, because renamed_report needs its uuid to
    // drop children that were renamed first and deleted later in the same run.
    deletions.push_back(std::move(one));
  }
  return renamed_report(deletions);
}

// Whether `name` is free where the node goes, read when the step runs: a
// name another change took after the plan was checked stops the whole change
// before this step writes, and the steps before it are rolled back.
Result<bool, CmdError> name_free_now(Db& database, const std::string& kind, const std::string& name,
                                     std::optional<std::string> parent_uuid, std::optional<std::string> own_uuid) {
  std::optional<std::uint32_t> own_id;
  std::optional<std::uint32_t> parent;
  // A rename passes its own uuid and the parent is read from the database now, so the check looks
  // at the folder the node is in at this moment. A create passes only the parent's uuid, or none
  // for the top level.
  if (own_uuid) {
    auto id = node_id_by_uuid(database, kind, *own_uuid);
    ORVANE_TRY(id);
    if (!*id) return true;  // gone: the step itself reports it
    own_id = *id;
    auto up = parent_id_of(database, kind, **id);
    ORVANE_TRY(up);
    parent = *up;
  } else if (parent_uuid) {
    auto id = node_id_by_uuid(database, kind == "tag" ? "tag" : kind, *parent_uuid);
    ORVANE_TRY(id);
    // A parent that is gone counts as a free name, which leaves the missing parent to the step
    // that follows.
    if (!*id) return true;
    parent = *id;
  }
  auto siblings = list_children(database, kind, parent);
  ORVANE_TRY(siblings);
  // When a node is being created there is no own row to leave out of the comparison, and 0 stands
  // for that.
  return name_clashes_except(*siblings, own_id.value_or(0), name).empty();
}

// Wraps `inner` so that the check runs right before it, inside the run and not while planning. The
// names and uuids are owned by the step because the op they came from may be gone by then; the
// database is held by reference and must outlive the step.
mut::TreeStep with_name_check(Db& database, std::string kind, std::string name, std::optional<std::string> parent_uuid,
                              std::optional<std::string> own_uuid, mut::TreeStep inner) {
  return [&database, kind = std::move(kind), name = std::move(name), parent_uuid = std::move(parent_uuid),
          own_uuid = std::move(own_uuid), inner = std::move(inner)](mut::JournalSession& session,
                                                                    std::uint32_t seq) -> Result<mut::OpRecord, mut::StepFailure> {
    auto free = name_free_now(database, kind, name, parent_uuid, own_uuid);
    // A check that cannot be read fails the step as well, so `inner` never runs on an unknown
    // answer.
    if (!free) return unexpected(mut::StepFailure{"the name could not be checked: " + free.error().message, {}, false});
    if (!*free) return unexpected(mut::StepFailure{"the name \"" + name + "\" was taken meanwhile", {}, false});
    return inner(session, seq);
  };
}

}  // namespace

// Turns one op into the runner steps that carry it out, in the order they must run. A move or a
// deletion may give several, so callers cannot assume one step per op. An op type without a branch
// here gives an empty list and would do nothing, so a new op needs its own branch.
std::vector<mut::TreeStep> tree_step_actions(const TreeOp& step, Db& database) {
  std::vector<mut::TreeStep> out;
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, op::Rename>) {
          auto step = mut::node_rename_step(database, s.kind, s.uuid, s.name);
          // A rename hands over its own uuid and no parent, which makes the check find the parent
          // itself and ignore the node's own name.
          out.push_back(folder_like(s.kind) ? with_name_check(database, s.kind, s.name, std::nullopt, s.uuid, std::move(step))
                                            : std::move(step));
        } else if constexpr (std::is_same_v<T, op::Position>) {
          for (auto& m : mut::node_move_steps(database, s.kind, s.uuid, s.parent, s.index)) out.push_back(std::move(m));
        } else if constexpr (std::is_same_v<T, op::CreateNode>) {
          auto step = mut::node_create_step(database, s.kind, s.uuid, s.name, s.parent, std::nullopt);
          // A create is the reverse: the parent's uuid and no own uuid, since the node does not
          // exist yet.
          out.push_back(folder_like(s.kind) ? with_name_check(database, s.kind, s.name, s.parent, std::nullopt, std::move(step))
                                            : std::move(step));
        } else if constexpr (std::is_same_v<T, op::CreateSmartCollection>) {
          out.push_back(mut::node_create_step(database, "collection", s.uuid, s.name, s.parent, s.query));
        } else if constexpr (std::is_same_v<T, op::SmartRules>) {
          out.push_back(mut::smart_query_step(database, s.uuid, s.query));
        } else if constexpr (std::is_same_v<T, op::DeleteNode>) {
          for (auto& m : mut::node_delete_steps(database, s.kind, s.uuid)) out.push_back(std::move(m));
        } else if constexpr (std::is_same_v<T, op::SortChildren>) {
          out.push_back(mut::children_order_step(database, s.kind, s.parent));
        } else if constexpr (std::is_same_v<T, op::SetRealtimeUpdates>) {
          out.push_back(mut::watch_flag_step(database, s.library_uuid, s.on));
        } else if constexpr (std::is_same_v<T, op::LibrarySetChange>) {
          out.push_back(mut::library_set_step(database, s.before, s.after, s.orders));
        } else if constexpr (std::is_same_v<T, op::AddItems>) {
          // run_tree_change_steps builds its own steps for this op before it would get here,
          // because it has to learn whether the cap was met.
          out.push_back(mut::add_items_step(database, s.uuid, s.keys));
        } else if constexpr (std::is_same_v<T, op::RemoveItems>) {
          out.push_back(mut::remove_items_step(database, s.uuid, s.keys));
        } else if constexpr (std::is_same_v<T, op::ItemOrder>) {
          out.push_back(mut::item_order_step(database, s.uuid, s.keys));
        } else if constexpr (std::is_same_v<T, op::ShuffleItems>) {
          out.push_back(mut::item_shuffle_step(database, s.uuid));
        }
      },
      step);
  return out;
}

// Works out where a node goes and appends the steps for it, at most a rename and then a position.
// Returns false when the node is already in place. Every error returns before a step is appended,
// so `steps` and `renamed` are untouched on failure.
Result<bool, CmdError> plan_node_move(Db& database, const MoveRequest& request, std::vector<TreeOp>& steps,
                                      std::vector<SortedJson>& renamed) {
  auto current = parent_id_of(database, request.kind, request.id);
  ORVANE_TRY(current);
  std::optional<std::uint32_t> dest_id;
  std::optional<std::string> dest_uuid;
  // Three cases lead to the destination: reparent with a target uses that target, reparent without
  // one means the top level, and no reparent keeps the present parent. Both `dest` values stay
  // empty for the top level.
  if (request.reparent) {
    if (request.destination) {
      dest_id = request.destination->first;
      dest_uuid = request.destination->second;
    }
  } else if (*current) {
    auto uuid = parent_uuid_of(database, request.kind, **current);
    ORVANE_TRY(uuid);
    // The id was read a moment ago, so a missing uuid means the parent vanished between the two
    // reads.
    if (!*uuid) return unexpected(CmdError::make("notFound", "the item no longer exists"));
    dest_id = *current;
    dest_uuid = **uuid;
  }

  if (folder_like(request.kind) && dest_id) {
    // Walks from the destination up to the top and refuses the move if the node itself is on the
    // way. Moving 5 into 9, where 9 lies in 7 and 7 in 5, visits 9, 7, 5 and is refused; moving 5
    // into 5 is caught at the first step. The walk also stops at an id seen before, so a loop in
    // the stored parents cannot hang it.
    std::set<std::uint32_t> visited;
    std::optional<std::uint32_t> walk = dest_id;
    while (walk && visited.insert(*walk).second) {
      auto up = parent_id_of(database, request.kind, *walk);
      ORVANE_TRY(up);
      walk = *up;
    }
    if (visited.count(request.id))
      return unexpected(bad_args_error("a folder cannot be moved into itself or into one of its folders")
                            .with_hint("choose a folder outside it, or --top"));
  }

  // A change of position alone keeps the tag under the same parent, so the limits are checked only
  // when it gets a new one.
  if (request.kind == "tag" && request.reparent) {
    std::optional<std::int64_t> parent;
    if (dest_id) parent = *dest_id;
    if (auto limits = mut::validate_tag_move_limits(database, request.id, parent); !limits)
      return unexpected(mut_error_to_cmd_error(limits.error()));
  }

  auto siblings = list_children(database, request.kind, dest_id);
  ORVANE_TRY(siblings);
  // The node must not count itself, or moving within its own folder would allow one place too
  // many. In a folder of 4 the other 3 remain, so positions 1 to 4 are valid.
  std::erase_if(*siblings, [&](const SiblingRow& s) { return s.id == request.id; });
  const std::uint64_t n = siblings->size();
  if (request.position && *request.position > n + 1) return unexpected(position_out_of_range_error("position", *request.position, n + 1));

  // Two empty values are equal too, so a top-level node sent to the top counts as staying. Naming
  // the present parent without a position therefore changes nothing.
  const bool same_folder = dest_id == *current;
  if (same_folder) {
    if (!request.position) return false;
    // Reads the list again with the node still in it, since its present place is needed. `place`
    // counts from 0: position 3 for a node at place 2 adds no step.
    auto here = list_children(database, request.kind, *current);
    ORVANE_TRY(here);
    std::uint32_t place = 0;
    for (std::uint32_t i = 0; i < here->size(); ++i)
      if ((*here)[i].id == request.id) place = i;
    if (*request.position - 1 == place) return false;
    steps.push_back(op::Position{request.uuid, request.kind, dest_uuid, *request.position - 1});
    return true;
  }
  if (folder_like(request.kind)) {
    // A clash at the destination does not stop the move; the node takes a free name instead. The
    // names are compared by name_key, the same key for each sibling, and not by their exact text.
    std::set<std::string> taken;
    for (const auto& s : *siblings) taken.insert(name_key(s.name));
    std::string unique = infra::database::unique_name(taken, request.name);
    if (unique != request.name) {
      // The rename goes before the position step so that the node arrives under the free name, and
      // the pair goes to the caller for its reply.
      steps.push_back(op::Rename{request.uuid, unique, request.kind});
      renamed.push_back(SortedJson{{"from", request.name}, {"to", unique}});
    }
  }
  steps.push_back(op::Position{request.uuid, request.kind, dest_uuid,
                               request.position ? *request.position - 1 : kLastPlace});
  return true;
}

// Gives each kind of mutation error a command error code and, mostly, a hint on what to do next.
// The echo, when there is one, is joined to the message: "name taken" with echo "Work" would read
// "name taken: Work".
CmdError mut_error_to_cmd_error(const mut::MutError& error) {
  using mut::MutErrorKind;
  std::string message(error.message);
  if (error.echo) message += ": " + *error.echo;
  auto make = [&](std::string code, std::string hint = {}) {
    CmdError e = CmdError::make(std::move(code), message);
    if (!hint.empty()) e.hint = std::move(hint);
    return e;
  };
  switch (error.kind) {
    case MutErrorKind::Invalid:
    case MutErrorKind::OutOfRange:
      return make("badArgs");
    case MutErrorKind::NotFound:
      return make("notFound", "check the reference with orvane get \u2026");
    case MutErrorKind::Conflict:
      return make("nameTaken", "choose another name, or rename the existing one first");
    case MutErrorKind::Locked:
      return make("locked", "unlock the collection in the app, then retry");
    case MutErrorKind::WrongKind:
      return make("wrongKind");
    case MutErrorKind::Cycle:
      return make("badArgs", "a folder cannot be moved into itself or into one of its folders");
    case MutErrorKind::TooMany:
      return make("tooMany", "split the change into several commands");
    // These two must stay apart: after a rollback the user is told nothing changed, after a
    // partial failure that some of it may remain.
    case MutErrorKind::RolledBack:
      return make("internal", "nothing was changed; see the app's log for the reason");
    case MutErrorKind::Partial:
      return make("partial", "part of the change may remain; check the result in the app (see the app's log for the reason)");
    case MutErrorKind::Busy:
      return make("busy", "wait until the other program has finished with Orvane's data folder, then run the command again");
    // The remaining kinds are told apart by their message, so the disk-full and damage cases are
    // recognised only while the error carries exactly those shared constants. Anything else
    // becomes "internal".
    default:
      if (error.message == mut::kDiskFull) return make("writeFailed", "free some space on the drive of the data folder, then retry");
      if (error.message == mut::kCoreDamaged) return make("damaged", "quit Orvane and put core.db back from a backup of the data folder");
      if (error.message == mut::kCatalogueDamaged) {
        // With an echo the whole sentence is built around it, so the joined `message` is not used
        // here; without one the plain message stands.
        CmdError out = CmdError::make("damaged", error.echo ? "the library's catalogue (" + *error.echo +
                                                                  " in Orvane's data folder) is damaged (SQLite cannot read "
                                                                  "part of it), so nothing was changed in it"
                                                            : std::string(error.message));
        return std::move(out).with_hint("quit Orvane and put the file back from a backup of the data folder");
      }
      return make("internal", "see the app's log for the reason");
  }
}

// Internal has no case of its own in the switch, so this reaches the disk-full test and gives the
// same code and hint as a disk that fills up during a run.
CmdError disk_full_error() {
  return mut_error_to_cmd_error(mut::MutError{mut::MutErrorKind::Internal, mut::kDiskFull, std::nullopt});
}

// Sums up several deletions as one rename per child. A child that goes from "Work" to "Work 2" in
// one deletion and to "Work 3" in the next is reported once, from "Work" to "Work 3". Entries keep
// the order in which the children were first renamed.
SortedJson renamed_report(const std::vector<DeletionRenames>& deletions) {
  std::set<std::string> deleted;
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::string, std::string>> names;  // uuid -> (first name, last name)
  for (const auto& deletion : deletions) {
    deleted.insert(deletion.uuid);
    for (const auto& child : deletion.renamed) {
      // The first entry keeps the oldest name; later renames replace only the last name, so the
      // intermediate ones disappear.
      auto [it, fresh] = names.try_emplace(child.uuid, child.old_name, child.numbered_name);
      if (fresh) order.push_back(child.uuid);
      else it->second.second = child.numbered_name;
    }
  }
  SortedJson out = SortedJson::array();
  for (const auto& uuid : order) {
    const auto& [from, to] = names[uuid];
    // Tested after all deletions are collected, so a child deleted later in the run is left out as
    // well, and so is one that ended with its first name.
    if (deleted.count(uuid) || from == to) continue;
    out.push_back({{"from", from}, {"to", to}});
  }
  return out;
}

namespace {

// The runner's report of a failed step in positions of the change's steps;
// `source` gives the change's step of each runner step.
FailedTreeStep failed_step_of(const mut::BatchFailure& failure, const std::vector<std::size_t>& source) {
  // A runner step beyond the table gets the table's size instead of reading past its end.
  auto of = [&](std::size_t runner_step) { return runner_step < source.size() ? source[runner_step] : source.size(); };
  FailedTreeStep out{of(failure.step), failure.reason, failure.failed_libraries, {}};
  // Neighbouring runner steps of one op are listed once: with a table of 0, 1, 1, 2, the
  // unrecovered steps 2 and 1 both map to op 1 and give a single entry.
  for (auto step : failure.unrecovered_steps)
    if (out.not_rolled_back.empty() || out.not_rolled_back.back() != of(step)) out.not_rolled_back.push_back(of(step));
  return out;
}

}  // namespace

// For callers that need only the error: which step failed and what was not rolled back is dropped
// here.
Result<AppliedChange, CmdError> apply_tree_change(const ApplyStates& states, TreeChange change) {
  auto run = run_tree_change_steps(states, std::move(change));
  if (!run) return unexpected(std::move(run.error().error));
  return std::move(*run);
}

// Expands the ops into runner steps, runs them as one change, then completes the reply with what
// is known only afterwards: the new id, the renames, the cap and the smart count. A failed run
// returns early with the failed step given in positions of the change.
Result<AppliedChange, TreeChangeFailure> run_tree_change_steps(const ApplyStates& states, TreeChange change) {
  // All three are dereferenced below, so this has to come first.
  if (!states.db || !states.index || !states.history)
    return unexpected(TreeChangeFailure{app_not_ready_reply(), std::nullopt});
  std::vector<mut::TreeStep> steps;
  std::vector<std::size_t> source;  // the change's step of each runner step
  // An add that meets the cap when it runs (another writer added members
  // after the command was checked) is reported, never left out silently.
  std::vector<std::shared_ptr<mut::AddOutcome>> adds;
  // `steps` and `source` must grow together, one entry each, or a failure would be blamed on the
  // wrong op. An op with one runner step followed by an op with two gives 0, 1, 1.
  for (std::size_t i = 0; i < change.steps.size(); ++i) {
    const auto& s = change.steps[i];
    if (const auto* add = std::get_if<op::AddItems>(&s)) {
      if (states.adds_all_or_nothing) {
        steps.push_back(mut::add_all_items_step(*states.db, add->uuid, add->keys));
      } else {
        // The outcome is shared because the steps are moved into the runner, while the flag in it
        // is read here after the run.
        adds.push_back(std::make_shared<mut::AddOutcome>());
        steps.push_back(mut::add_items_step(*states.db, add->uuid, add->keys, adds.back()));
      }
      source.push_back(i);
      continue;
    }
    for (auto& m : tree_step_actions(s, *states.db)) {
      steps.push_back(std::move(m));
      source.push_back(i);
    }
  }
  auto run = mut::run_tree_change(mut::TreeChangeState{*states.db, *states.index, *states.history}, std::move(steps), true);
  if (!run) {
    std::optional<FailedTreeStep> failed;
    if (run.error().failure) failed = failed_step_of(*run.error().failure, source);
    return unexpected(TreeChangeFailure{mut_error_to_cmd_error(run.error().error), std::move(failed)});
  }
  AppliedChange out;
  out.reply = std::move(change.reply);
  out.changed = run->changed;
  out.effects = run->summary;
  if (change.created_node && out.reply.is_object()) {
    // The row can be looked up only now that the run has created it. A failed or empty lookup
    // gives a null id and not an error, since the change has already been made.
    auto id = node_id_by_uuid(*states.db, change.created_node->kind, change.created_node->uuid);
    out.reply["id"] = id && *id ? SortedJson(**id) : SortedJson(nullptr);
  }
  // Taken from the records of the run, so the reply shows the names the children really got.
  if (change.report_renames && out.reply.is_object()) out.reply["renamed"] = renamed_from_records(run->records);
  out.summary = change.summary + " recorded_ops=" + std::to_string(run->records.size());
  out.partial = std::move(change.partial);
  // Only one partial error can be returned. The change's own comes first, then `unreached`, and
  // the full-collection error is used only if neither is set.
  if (!out.partial) out.partial = std::move(change.unreached);
  const bool capped = std::any_of(adds.begin(), adds.end(), [](const auto& a) { return a->limit_exceeded; });
  if (capped && !out.partial) out.partial = collection_full_error();
  // The flag is raised only in replies that already have this field; others keep their shape.
  if (capped && out.reply.is_object() && out.reply.contains("limit_exceeded")) out.reply["limit_exceeded"] = true;
  // Counted after the run so that the number reflects the changed library and not the state at
  // planning time.
  if (change.count_smart_after && out.reply.is_object())
    set_smart_files(out.reply, smart_rules_sound_count(*states.db, *states.index, change.count_smart_after->rule,
                                                       change.count_smart_after->now_seconds));
  return out;
}

}  // namespace orvane::cli::tree
