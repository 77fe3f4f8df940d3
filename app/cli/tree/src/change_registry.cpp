// The changing-command registry, its policies and the tree verbs' apply step.
#include "cli_tree/change_registry.h"

#include "base/logging.h"
#include "cli/ready_errors.h"

namespace orvane::cli::tree {
namespace {

// Maps changing commands, by verb and optional target, to a policy function and a text on how they
// behave with Undo, and carries out a planned tree change. changing_commands builds the table once
// and find_changing_command searches it; a policy is worked out from the request alone, without
// the database. tree_change_apply is the later step: it takes the planned TreeChange out of a
// std::any and answers the reply (dry run), hands the steps to apply_tree_change, or passes the
// scratch items to the scratch callback.
constexpr std::string_view kLog = "orvane::cli";

// The table copies these strings when changing_commands first runs, so that first call must not
// come from another file's static initialiser, where they may not be constructed yet.
const std::string kG =
    "One command is one Undo step, even with several flags (all or nothing: if one part fails, nothing is changed). A "
    "command that changes nothing makes no Undo step. A name already used where it would go is refused (exit 2, "
    "nameTaken), as the app's dialogs do.";
// The op limit and the $ref rule are only told to the user here; plan_change_policy neither counts
// ops nor follows references.
const std::string kP =
    "With --plan: several changes from one JSON plan ({\"ops\":[...]}, written here, as a file path, or - for standard "
    "input) as one Undo step, all or nothing. Every condition (select) and reference is read once at the start, so a "
    "later op does not see what an earlier op changed; an op refers to what an earlier op created with {\"$ref\": n} (n = "
    "its number, from 1). Each op gives the same result as the single command it stands for. Every op is checked before "
    "anything is changed (a tree plan on a working copy of the tree): an error (for example a name already used, also by "
    "an earlier op of the plan: exit 2 nameTaken) names the op in details.op and changes nothing; --dry-run shows the "
    "same. At most 200 ops (more: exit 2 tooMany). A plan with a delete needs --yes.";
const std::string kU =
    "A change to a collection is one Undo step (even with several flags). Copying into scratch (--add <path>) does not "
    "touch Undo, as dropping a file on the Scratch tab; reordering or removing scratch sounds cannot be undone and makes "
    "the previous change final (removing needs --yes).";
const std::string kL =
    "Moving libraries or turning realtime updates on or off is one Undo step. --autotag-ucs waits until it finishes "
    "(Ctrl+C stops it at the next file; what was tagged until then stays and can be undone). The tags it attaches are one "
    "Undo step; the tag nodes it creates (UCS > category > subcategory) stay after undo, as in the app. A library being "
    "scanned or exported is skipped and listed in failed_libraries (exit 5, partial).";
const std::string kC =
    "A plan that sorts scratch: cannot be undone and makes the previous change final (scratch: is kept in a separate "
    "place).";
const std::string kD =
    "Needs --yes (check first with --dry-run). Deleting several items is one Undo step; 'orvane undo' restores them. "
    "Items inside a deleted folder or tag move up to its parent (a taken name gets a number, listed in renamed), as in "
    "the app.";
const std::string kUN =
    "Reverts the last change made from the CLI or MCP (one level). undo itself is not undoable; run redo instead.";
const std::string kRE = "Re-applies what the last undo reverted (one level).";
const std::string kS =
    "A command that changes something is one Undo step, even with --rating and --add-tag together; a command that "
    "changes nothing (no match, or already that way) makes no Undo step and keeps the previous one. Each library is "
    "written on its own, as in the app: a library where a requested change could not be made is listed in "
    "failed_libraries (exit 5, partial), and the changes that were made stay.";
const std::string kX = "Unlike a single update sounds, a plan is all or nothing: if a library cannot be written, nothing is changed.";

// Takes pointers because an initializer_list of strings would copy these long texts. The space is
// added only once something has been written, so the result has no leading blank.
std::string join(std::initializer_list<const std::string*> parts) {
  std::string out;
  for (const auto* p : parts) out += (out.empty() ? "" : " ") + *p;
  return out;
}

// The unused request parameter gives the fixed policies the same signature as the plan policies,
// so both fit the same table column.
ChangePolicy plain(const CmdRequest&) { return plain_change_policy(); }
ChangePolicy deleting(const CmdRequest&) { return delete_change_policy(); }
ChangePolicy undo_redo(const CmdRequest&) { return undo_redo_change_policy(); }

// The string test has to come before get, which throws on another JSON type. A missing target
// counts as not scratch.
bool is_scratch_target(const SortedJson& op) {
  auto it = op.find("target");
  return it != op.end() && it->is_string() && trim_unicode(it->get<std::string>()) == "scratch:";
}

}  // namespace

ChangePolicy plain_change_policy() { return {}; }
// Filled by position: reordering the members of ChangePolicy would silently change what these two
// policies mean.
ChangePolicy delete_change_policy() { return {true, true, UndoEffectKind::OwnStep}; }
ChangePolicy undo_redo_change_policy() { return {false, true, UndoEffectKind::UndoOrRedo}; }

// Knows only the plural words that take a plan; "tag" or "folder" gives nothing, and
// plan_change_policy then answers the plain policy.
std::optional<PlanKind> plan_kind_of_target(std::string_view target) {
  if (target == "sounds") return PlanKind::Sounds;
  if (target == "collections") return PlanKind::Collections;
  if (target == "tags") return PlanKind::Tags;
  if (target == "libraries") return PlanKind::Libraries;
  if (target == "library-sets") return PlanKind::LibrarySets;
  return std::nullopt;
}

// Expects the flag to hold the plan's JSON text already: a file path or "-" does not parse as a
// plan and gets the plain policy. A malformed plan is no error here either, since this only picks
// the policy.
ChangePolicy plan_change_policy(const CmdRequest& request) {
  const auto kind = request.target ? plan_kind_of_target(*request.target) : std::nullopt;
  auto plan = first_option_value(request.flags, "plan");
  if (!kind || !plan) return plain_change_policy();
  // With exceptions switched off, bad text gives a discarded value, for which is_object is false.
  auto parsed = SortedJson::parse(*plan, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("ops") || !parsed["ops"].is_array()) return plain_change_policy();
  // The loop only raises these settings and never lowers them, so one op is enough and the order
  // of the ops does not matter.
  ChangePolicy policy;
  for (const auto& op : parsed["ops"]) {
    if (!op.is_object()) continue;
    auto name = op.find("op");
    if (name == op.end() || !name->is_string()) continue;
    const std::string word = *name;
    const bool deletes = word == "delete" || (*kind == PlanKind::Libraries && word == "delete_folder");
    auto sources = op.find("delete_sources");
    // Only a literal true counts; a merge with delete_sources absent, false or the string "true"
    // does not ask for --yes by itself.
    const bool merge_deletes = word == "merge" && sources != op.end() && sources->is_boolean() && sources->get<bool>();
    if (deletes || merge_deletes || (word == "remove_matching" && is_scratch_target(op))) policy.needs_yes = true;
    // On scratch:, remove_matching both needs --yes and makes the previous change final, while
    // sort_items only does the latter. The same words on a collection set neither.
    if ((word == "remove_matching" || word == "sort_items") && is_scratch_target(op))
      policy.undo_effect = UndoEffectKind::MakesFinal;
  }
  return policy;
}

ChangePolicy plan_aware_change_policy(const CmdRequest& request) {
  return request.flags.count("plan") ? plan_change_policy(request) : plain_change_policy();
}

// The table is never changed after the first call, so pointers from find_changing_command stay
// valid. Rows with nullptr have no policy function, which a caller must test for before calling
// it.
const std::vector<ChangingCommand>& changing_commands() {
  static const std::vector<ChangingCommand> rows = {
      {"update", "collection", nullptr, kU},
      {"create", "collection", plain, kG},
      {"create", "folder", plain, kG},
      {"create", "tag", plain, kG},
      {"create", "library-set", plain, kG},
      {"update", "folder", plain, kG},
      {"update", "tag", plain, kG},
      {"update", "tags", plan_aware_change_policy, join({&kG, &kP})},
      {"update", "library", nullptr, kG},
      {"update", "libraries", plan_aware_change_policy, join({&kL, &kP})},
      {"update", "library-set", plain, kG},
      {"update", "collections", plan_change_policy, join({&kP, &kC})},
      {"update", "library-sets", plan_change_policy, kP},
      {"delete", "collection", deleting, kD},
      {"delete", "folder", deleting, kD},
      {"delete", "tag", deleting, kD},
      {"delete", "library-set", deleting, kD},
      {"undo", std::nullopt, undo_redo, kUN},
      {"redo", std::nullopt, undo_redo, kRE},
      {"update", "sound", nullptr, kS},
      {"update", "sounds", nullptr, join({&kS, &kP, &kX})},
  };
  return rows;
}

// A call without a target finds only rows without one, and the reverse: "undo" with a target or
// "update" without one gives null.
const ChangingCommand* find_changing_command(std::string_view verb, std::optional<std::string_view> target) {
  for (const auto& row : changing_commands()) {
    if (row.verb != verb) continue;
    if (target ? row.target == target : !row.target) return &row;
  }
  return nullptr;
}

// Empties prepared on every path, so one plan cannot be applied twice: a second call finds no
// TreeChange and answers the internal error.
Result<AppliedChange, CmdError> tree_change_apply(const TreeApplyStates& states, std::any& prepared, bool dry_run) {
  // The pointer form of any_cast gives null for another type instead of throwing.
  auto* change = std::any_cast<TreeChange>(&prepared);
  if (!change) {
    prepared.reset();
    return unexpected(CmdError::make("internal", "tree change: unexpected plan"));
  }
  // Moved out before the reset, which destroys the object that change points into.
  TreeChange taken = std::move(*change);
  prepared.reset();
  // Answered before the check for the app, so a dry run works while the app is not ready. When
  // both are set, partial is reported and unreached is dropped.
  if (dry_run)
    return AppliedChange{std::move(taken.reply), std::move(taken.summary), false, {},
                         taken.partial ? std::move(taken.partial) : std::move(taken.unreached)};
  if (!states.app) return unexpected(app_not_ready_reply());
  if (taken.kind == TreeChange::Kind::TreeSteps) return apply_tree_change(states.tree, std::move(taken));
  // A missing callback becomes an ordinary error value, so it is logged and answered like a failed
  // scratch change.
  auto done = states.scratch ? states.scratch(taken.kind, taken.scratch_items)
                             : Result<void, std::string>(unexpected(std::string("the Scratch store is not there")));
  if (!done) {
    // The reason goes only to the log; the reply carries a general message that points there.
    logging::warn(kLog, "CLI: スクラッチの変更に失敗 error={}", done.error());
    return unexpected(CmdError::make("internal", "the Scratch tab could not be changed").with_hint("see the app's log for the reason"));
  }
  return AppliedChange{std::move(taken.reply), std::move(taken.summary), true, {}, std::nullopt};
}

}  // namespace orvane::cli::tree
