// The changing-command runner.
#include "cli/change_runner.h"

#include "base/logging.h"
#include "cli/operations_log.h"
#include "cli/ready_errors.h"
#include "cli/scratch_add.h"
#include "cli/tree_commands.h"
#include "cli/verb_errors.h"
#include "cli_tree/change_registry.h"
#include "database/catalogue_attempts.h"
#include "text_lines.h"

#include <algorithm>

namespace orvane::cli {
namespace {

// Takes a changing command from request to reply. The runner finds the descriptor for the verb and
// target, has it classify the request into policy bits, then checks, prepares and applies the
// change, holding the gate when the policy is journalled. An attempt that fails as busy is run
// again from its start with the gate let go in between. After that the effects run, undo_available
// is settled from the history, one line goes to the operations log, and the outcome becomes a
// reply or an error.
constexpr std::string_view kLog = "orvane::cli";

// Only the first value counts and it must be exactly "true"; a missing flag, an empty list, "1" or
// "TRUE" all read as false.
bool flag_is_true(const CmdRequest& r, const std::string& name) {
  auto it = r.flags.find(name);
  return it != r.flags.end() && !it->second.empty() && it->second.front() == "true";
}

bool has_values(const CmdRequest& r, const std::string& name) {
  auto it = r.flags.find(name);
  return it != r.flags.end() && !it->second.empty();
}

std::string command_name(const CmdRequest& r) { return r.verb + (r.target ? " " + *r.target : ""); }

// 0 no step, 1 a step that can be undone, 2 a step that was undone.
int undo_state(domain::mutation::UndoHistory* history) {
  // No history and a step without records both give 0. The result also indexes kUndoWords in run,
  // so a new state needs a word there.
  if (!history) return 0;
  auto step = history->current();
  if (step.records.empty()) return 0;
  return step.undone ? 2 : 1;
}

// The outcome column of the log line. A Partial outcome reads "partial" only if its error code is
// that word; with another code it reads "error:" and the code.
std::string outcome_word(const ChangeOutcome& o, bool dry_run) {
  if (o.kind == ChangeOutcome::Kind::Done) return dry_run ? "dry-run" : "ok";
  if (o.error && o.error->code == "partial") return "partial";
  return "error:" + (o.error ? o.error->code : std::string("internal"));
}

// A failed outcome carries the warning in its error's details, so the error must be set by now;
// run fills in a missing one first. A result that is not an object has no place for the warning
// and stays as it is.
void add_log_warning(ChangeOutcome& o, const std::string& warning) {
  if (o.kind == ChangeOutcome::Kind::Failed) {
    if (!o.error->details || !o.error->details->is_object()) o.error->details = SortedJson::object();
    (*o.error->details)["warnings"] = SortedJson::array({warning});
    return;
  }
  if (!o.result.is_object()) return;
  if (!o.result.contains("warnings") || !o.result["warnings"].is_array()) o.result["warnings"] = SortedJson::array();
  o.result["warnings"].push_back(warning);
}

}  // namespace

// A plan's policy is the registry's: it reads the ops for deletions and for
// changes of scratch:, which keeps no undo of its own.
ChangePolicy classify_plan(const CmdRequest& r) { return runner_policy_bits(tree::plan_change_policy(r)); }

// The default for descriptors that bring no classify of their own. A command not named here falls
// through to kJournalled and so takes the gate. "update tags" is judged by its ops when --plan is
// given, and is plainly journalled without it.
ChangePolicy classify_change(const CmdRequest& r) {
  const std::string name = command_name(r);
  const bool plan_command = name == "update collections" || name == "update library-sets";
  const bool takes_plan = name == "update tags" || name == "update libraries" || name == "update sounds";
  if (plan_command || (takes_plan && r.flags.count("plan"))) return classify_plan(r);
  if (name == "undo" || name == "redo") return 0x30100;
  if (r.verb == "delete") return kJournalled | kNeedsYes;
  // The watcher applies the confirmed removals under its own claim; holding
  // the write gate here would only make it wait for this command.
  if (name == "update library" && flag_is_true(r, "confirm-removals")) return 0x20000 | kNeedsYes;
  if (name == "update collection") {
    // Asked before the look at the references, so a scratch add never reaches the journalled
    // return below it.
    if (is_scratch_add_request(r)) return 0x20000;
    if (r.refs.empty() || r.refs.front() != "scratch:") return kJournalled;
    return 0x10100 | (has_values(r, "remove") ? kNeedsYes : 0);
  }
  return kJournalled;
}

// Lets run refuse early while the index is not ready. A query can hide in three places: a command
// that has a select option, a plan op with a select member, or an --add, --remove or --keep value
// that starts with {.
bool request_has_sound_query(const CmdRequest& r) {
  const CommandSpec* spec = find_command(r.verb, r.target ? std::optional<std::string_view>(*r.target) : std::nullopt);
  if (spec && std::any_of(spec->options.begin(), spec->options.end(), [](const OptionSpec& o) { return o.name == "select"; }))
    return true;
  if (auto plan = r.flags.find("plan"); plan != r.flags.end() && !plan->second.empty()) {
    // Parsed without exceptions: broken JSON gives a value that is no object, so it counts as no
    // query here.
    auto parsed = SortedJson::parse(plan->second.front(), nullptr, false);
    if (parsed.is_object() && parsed.contains("ops") && parsed["ops"].is_array())
      for (const auto& op : parsed["ops"])
        if (op.is_object() && op.contains("select")) return true;
  }
  // Conditions may follow blanks, as the commands read them.
  for (std::string name : {"add", "remove", "keep"})
    if (auto it = r.flags.find(name); it != r.flags.end())
      for (const auto& v : it->second)
        if (const std::string text = trim_white(v); !text.empty() && text.front() == '{') return true;
  return false;
}

bool request_mentions_selection(const CmdRequest& r) {
  // Looks for the word anywhere in the text, so one inside a plan's JSON is found too, as is
  // "Selection:". Only the request's side is lower-cased; word must stay in lower case.
  auto mentions = [](const std::string& text) {
    constexpr std::string_view word = "selection:";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == b; }) != text.end();
  };
  if (std::any_of(r.refs.begin(), r.refs.end(), mentions)) return true;
  for (const auto& [name, values] : r.flags)
    if (std::any_of(values.begin(), values.end(), mentions)) return true;
  return false;
}

// Filling in classify here lets run call it without a check.
void ChangeRunner::add(ChangeDescriptor descriptor) {
  if (!descriptor.classify) descriptor.classify = classify_change;
  descriptors_.push_back(std::move(descriptor));
}

// The first match wins, so a second descriptor for the same verb and target is never reached. One
// without a target matches only a request without a target.
const ChangeDescriptor* ChangeRunner::find(const CmdRequest& r) const {
  for (const auto& d : descriptors_) {
    bool same_target = d.target ? (r.target && *r.target == *d.target) : !r.target;
    if (d.verb == r.verb && same_target) return &d;
  }
  return nullptr;
}

Result<void, CmdError> ChangeRunner::run(const CmdRequest& received, CmdReply& reply) {
  // Asked before the gate and the change: the window is not asked meanwhile.
  CmdRequest with_selection;
  const bool asks = env_.ask_selection && !received.selection && request_mentions_selection(received);
  if (asks) {
    with_selection = received;
    with_selection.selection = std::make_shared<const PrefetchedSelection>(env_.ask_selection());
  }
  // The request is copied only when the selection was asked for; with_selection must live as long
  // as this reference.
  const CmdRequest& request = asks ? with_selection : received;
  const std::string name = command_name(request);
  const ChangeDescriptor* descriptor = find(request);
  if (!descriptor) return unexpected(CmdError::make("internal", name + " has no mutation handler"));
  const bool dry_run = flag_is_true(request, "dry-run");
  const ChangePolicy policy = descriptor->classify(request);
  const UndoEffect effect = undo_effect(policy);
  const bool journalled = (policy & kJournalled) != 0;
  auto* history = env_.history;

  // Kept in a variable so that the closing call is made exactly when the opening one was. Dry runs
  // and changes that are not journalled announce nothing.
  const bool entered = journalled && !dry_run && env_.mutation_state;
  if (entered) env_.mutation_state(true);
  // The guards live outside steps, so the gate is still held when apply returns; the attempts loop
  // lets it go.
  std::optional<SharedGateGuard> shared;
  std::optional<ExclusiveGateGuard> exclusive;
  bool new_step = false;

  // Refusals come back as outcomes instead of leaving run, so they too get their log line and the
  // closing mutation_state(false).
  auto steps = [&]() -> ChangeOutcome {
    // Sound queries need the catalogue and the index: refused before any lock.
    if (env_.queries_ready && !env_.queries_ready() && request_has_sound_query(request))
      return ChangeOutcome::failed(app_not_ready_error("search index"));
    if (journalled && env_.gate) {
      HeartbeatTicker waiting(reply.sink().tick_flag());
      // A dry run shares the gate and a real change takes it alone. Shutdown is asked about before
      // the wait for the exclusive gate begins.
      if (dry_run) {
        shared.emplace(env_.gate->fair_gate());
      } else if (env_.shutting_down && env_.shutting_down()) {
        return ChangeOutcome::failed(
            CmdError::make("internal", "Orvane is shutting down, so nothing was changed").with_hint("start the app again, then retry"));
      } else {
        exclusive.emplace(env_.gate->fair_gate());
      }
    }
    ChangeContext context{request, dry_run, reply};
    // Checked before prepare, so a missing --yes costs no preparation. A dry run needs none.
    if ((policy & kNeedsYes) && !dry_run && !flag_is_true(request, "yes"))
      return ChangeOutcome::failed(CmdError::make("confirmRequired", name + " needs --yes to change anything")
                                       .with_hint("check what would change with: orvane " + name +
                                                  " … --dry-run, then run it again with --yes"));
    HeartbeatTicker working(reply.sink().tick_flag());
    auto prepared = descriptor->prepare(context);
    if (!prepared) return ChangeOutcome::failed(prepared.error());
    // Read after the gate is taken. A token of generation 7 with the index at 8 is refused as
    // stale, even if its sounds are the same.
    const std::uint64_t current = env_.index_generation ? env_.index_generation() : 0;
    for (auto generation : prepared->token_generations)
      if (generation != current)
        return ChangeOutcome::failed(
            CmdError::make("stale", "the result token is from an older index (generation " + std::to_string(generation) +
                                        " \u2192 " + std::to_string(current) + "); the sounds it names may have changed")
                .with_hint("run the search again (orvane search sounds …) and use the new token"));
    // Exactly kMaxSoundsPerCommand sounds still pass; one more is refused before apply.
    if (prepared->limit_applies && prepared->sound_count > kMaxSoundsPerCommand)
      return ChangeOutcome::failed(
          CmdError::make("tooMany", "this would change " + std::to_string(prepared->sound_count) +
                                        " sounds; one command can change at most " + std::to_string(kMaxSoundsPerCommand))
              .with_hint("split the change into several commands, e.g. narrow the conditions (--in library:…, --where …) "
                         "or use --sort … --take 100000 and repeat"));
    // The history may already hold an earlier command's step. If the generation is 4 before and
    // after apply, that step is the old one and new_step stays false.
    const std::uint64_t generation_before = history ? history->current().generation : 0;
    ChangeOutcome outcome = descriptor->apply(context, *prepared);
    if (history && !dry_run) {
      const bool unchanged = outcome.kind != ChangeOutcome::Kind::Failed && outcome.nothing_changed;
      if (effect == UndoEffect::ClearsStep) {
        history->clear();  // the step before it can no longer be undone, even when this failed
      } else if (effect == UndoEffect::OwnStep && !unchanged) {
        auto step = history->current();
        new_step = step.generation != generation_before && !step.records.empty() && !step.undone;
      }
    }
    return outcome;
  };

  // A library's catalogue another program holds is waited for with the gate
  // let go, and the change then runs again from its start.
  ChangeOutcome outcome;
  HeartbeatTicker attempts(reply.sink().tick_flag());
  // Only the code "busy" asks for another attempt; other failures end the loop at once.
  infra::database::run_in_attempts([&] {
    outcome = steps();
    shared.reset();
    exclusive.reset();
    return outcome.kind == ChangeOutcome::Kind::Failed && outcome.error && outcome.error->code == "busy";
  });
  if (outcome.kind == ChangeOutcome::Kind::Failed && !outcome.error)
    outcome.error = CmdError::make("internal", "the change failed without saying why");
  // Effects run with the gate already let go, and not for a failed change.
  if (outcome.kind != ChangeOutcome::Kind::Failed && outcome.effects) outcome.effects();

  const int t = undo_state(history);
  // A command with its own undo step offers undo only for the step it just made; for the others
  // the answer is whatever the history holds now.
  bool undo_available = effect == UndoEffect::OwnStep ? new_step : t == 1;
  if (outcome.kind != ChangeOutcome::Kind::Failed && outcome.result.is_object() && outcome.result.contains("undo_available"))
    outcome.result["undo_available"] = undo_available;

  static constexpr const char* kUndoWords[] = {"undo:none", "undo:available", "redo:available"};
  const std::string summary = outcome.kind == ChangeOutcome::Kind::Failed ? "-" : outcome.summary;
  // Five columns parted by tabs: time, command line, summary, outcome and undo state, for example
  // ending in "ok", "undo:available".
  const std::string line = utc_now_text() + "\t" + describe_command_line(request) + "\t" + summary + "\t" +
                           outcome_word(outcome, dry_run) + "\t" + kUndoWords[t];
  // The step just made gets the same text as the log line for its description.
  if (new_step && history && !history->describe(history->current().generation, line))
    logging::warn(kLog, "CLI: Undo の記録の説明を最終の 1 行に差し替えられません (仮の説明のまま)");
  // A log that cannot be written does not turn the outcome into a failure. The warning has to be
  // added before the reply below is sent.
  if (auto appended = append_operations_log_line(env_.logs_folder, line); !appended) {
    logging::warn(kLog, "CLI: 操作ログを書けません (コマンドの結果はそのまま返します) error={}", appended.error());
    add_log_warning(outcome, "this command could not be recorded in cli-operations.log (" + appended.error() + ")");
  }
  shared.reset();
  exclusive.reset();
  if (entered) env_.mutation_state(false);

  switch (outcome.kind) {
    case ChangeOutcome::Kind::Done:
      return reply.send_single_reply(outcome.result);
    case ChangeOutcome::Kind::Partial:
      return reply.send_partial_reply(outcome.result, *outcome.error);
    case ChangeOutcome::Kind::Failed:
      break;
  }
  return unexpected(*outcome.error);
}

}  // namespace orvane::cli
