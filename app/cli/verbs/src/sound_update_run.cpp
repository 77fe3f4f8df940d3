// The run step of the sound updates.
#include "cli_verbs/sound_update_run.h"

#include <set>

#include "base/logging.h"
#include "cli/ready_errors.h"
#include "cli_tree/left_out_libraries.h"
#include "cli_tree/tree_change.h"
#include "database/libraries.h"
#include "search_index/live_reads.h"

namespace orvane::cli_verbs {
namespace {

namespace q = queries;
namespace si = search_index;
constexpr std::string_view kCli = "orvane::cli";

// Carries an error and no result. The kind is left at its default, while the successful ways out
// set Done or Partial themselves.
SoundUpdateRun failed(CmdError error) {
  SoundUpdateRun r;
  r.error = std::move(error);
  return r;
}

// The order matters: the preview works out removals before additions on each sound and the rating
// last, and it returns its operations in this order. A kind that was not asked for has no entry.
std::vector<SoundOpKind> requested_kinds(const SoundUpdatePlan& plan) {
  std::vector<SoundOpKind> kinds;
  if (!plan.remove_tag_ids.empty()) kinds.push_back(SoundOpKind::RemoveTags);
  if (!plan.add_tag_ids.empty()) kinds.push_back(SoundOpKind::AddTags);
  if (plan.has_rating) kinds.push_back(SoundOpKind::Rating);
  return kinds;
}

// The libraries the selection covers whose catalogue cannot be read: each of
// the requested changes could not be made in them, as in a library another
// program held past the wait, so each kind lists them as failed.
void count_unread_as_failed(const SoundUpdatePlan& plan, std::vector<SoundOpResult>& ops) {
  // A library already listed for a kind keeps its own error and is not added twice. Both the dry
  // run and the real change call this before building the reply, so unread libraries show up in
  // its failure lists.
  for (auto& op : ops)
    for (const auto& library : plan.unread_libraries)
      if (std::none_of(op.failed.begin(), op.failed.end(), [&](const FailedLibrary& f) { return f.library_id == library.id; }))
        op.failed.push_back({library.id, library.detail});
}

}  // namespace

// Failing to load the list does not fail the change. It is logged, and the empty map makes each
// entry fall back to the library's number.
LibraryNames library_names(mut::Db& db) {
  LibraryNames names;
  auto list = infra::database::load_library_list(db);
  if (!list) {
    logging::record(logging::Level::Warn, kCli, "CLI: ライブラリ名を引けません (番号で返します)", {{"error", list.error().display()}});
    return names;
  }
  for (const auto& e : list->entries) names[e.id] = e.display_name;
  // A library that failed is often one that cannot be opened either.
  for (const auto& e : list->unavailable) names[e.id] = e.display_name;
  return names;
}

namespace {

std::string libraries_word(std::size_t n) { return n == 1 ? "library" : "libraries"; }

}  // namespace

// Works out the records a change would produce from the indexed tags and ratings, and writes
// nothing to the database or the index. Sounds the index does not know are added to not_in_index.
// With an overlay, the state after this plan is kept there, so a later preview given the same
// overlay starts from it.
Result<std::vector<SoundOpResult>, CmdError> preview_sound_update(si::SearchIndexState& index, const SoundUpdatePlan& plan,
                                                                  q::SoundKeys& not_in_index, SoundOverlay* overlay) {
  auto refuse = [](const std::string& error) {
    return unexpected(cli::tree::mut_error_to_cmd_error(mut::mut_internal_error("sound update preview failed", error)));
  };
  auto access = index.read();
  if (!access) return refuse("rebuild guard poisoned (read): " + access.error());
  std::vector<si::FileKey> file_keys;
  // One entry for each plan key, in the same order and with repeats, because the loop below pairs
  // (*indexed)[i] with plan.keys[i].
  for (const auto& k : plan.keys) file_keys.push_back({k.library_id, k.file_id});
  auto indexed = si::indexed_sounds(*access, file_keys);
  if (!indexed) return refuse(indexed.error());

  std::vector<mut::TagChange> removed, added;
  std::vector<mut::RatingChange> ratings;
  std::set<q::SoundKey> seen;
  for (std::size_t i = 0; i < plan.keys.size(); ++i) {
    const auto& key = plan.keys[i];
    // A sound given twice is worked out once. Without this, a repeat would be compared with its
    // indexed state again and recorded a second time.
    if (!seen.insert(key).second) continue;
    if (!(*indexed)[i]) {
      not_in_index.push_back(key);
      continue;
    }
    const bool tags_asked = !plan.remove_tag_ids.empty() || !plan.add_tag_ids.empty();
    // try_emplace keeps an entry that an earlier preview left and otherwise starts from the
    // indexed tags. Without an overlay the fetched list itself is edited. Either way it must be a
    // reference, since each step below has to see what the steps before it did.
    std::vector<std::uint32_t>& current =
        overlay && tags_asked ? overlay->tags.try_emplace(key, (*indexed)[i]->tag_ids).first->second : (*indexed)[i]->tag_ids;
    auto has = [&](std::uint32_t id) { return std::find(current.begin(), current.end(), id) != current.end(); };
    auto drop = [&](std::uint32_t id) { current.erase(std::remove(current.begin(), current.end(), id), current.end()); };
    auto change = [&](std::uint32_t tag, bool attached) {
      return mut::TagChange{key.library_id, key.file_id, static_cast<std::int32_t>(tag), attached, std::nullopt};
    };
    // A tag the sound does not have gives no record, so asking to remove it is not an error.
    for (auto id : plan.remove_tag_ids)
      if (has(id)) {
        removed.push_back(change(id, false));
        drop(id);
      }
    // Relatives come off before the tag goes on. If a sound has tag 3 and tag 7 is its child,
    // adding 7 records 3 detached, then 7 attached, and leaves the sound with 7. Those detachments
    // go into the AddTags list, which is how the reply tells them from requested removals.
    for (auto id : plan.add_tag_ids) {
      if (auto r = plan.relatives.find(id); r != plan.relatives.end())
        for (auto relative : r->second)
          if (has(relative)) {
            added.push_back(change(relative, false));
            drop(relative);
          }
      // This tests the tag alone, so a sound that already has it gives no attach record, though
      // relatives found above are still detached.
      if (!has(id)) {
        added.push_back(change(id, true));
        current.push_back(id);
      }
    }
    if (plan.has_rating) {
      std::uint8_t unset = (*indexed)[i]->rating;
      // `now` refers to the overlay's rating or to the local copy, so the assignment at the end
      // carries over to a later preview just when there is an overlay.
      std::uint8_t& now = overlay ? overlay->ratings.try_emplace(key, unset).first->second : unset;
      // An equal rating gives no record. That is why the reply's count of ratings set can be lower
      // than its count of matched sounds.
      if (now != plan.rating)
        ratings.push_back({static_cast<std::uint32_t>(key.library_id), key.file_id, now, plan.rating});
      now = plan.rating;
    }
  }
  std::vector<SoundOpResult> out;
  // A requested kind gets its operation even when its list of changes is empty, which gives
  // count_unread_as_failed a place to put unread libraries.
  for (auto kind : requested_kinds(plan)) {
    if (kind == SoundOpKind::RemoveTags) out.push_back({kind, {}, mut::TagChanges{removed}});
    if (kind == SoundOpKind::AddTags) out.push_back({kind, {}, mut::TagChanges{added}});
    if (kind == SoundOpKind::Rating) out.push_back({kind, {}, mut::Ratings{ratings}});
  }
  return out;
}


// A dry run previews and a real run applies, then both build the reply the same way. The outcome
// is Done, Partial with both a result and an error, or an error alone.
SoundUpdateRun run_sound_update(const RunStates& states, SoundUpdatePlan plan, bool dry_run) {
  if (!states.db || !states.index || !states.history) return failed(cli::app_not_ready_reply());
  if (dry_run) {
    q::SoundKeys missing;
    auto ops = preview_sound_update(*states.index, plan, missing);
    if (!ops) return failed(ops.error());
    // What the change would answer: the libraries it could not reach are failed alike.
    count_unread_as_failed(plan, *ops);
    // The names are used for failed libraries, and in a dry run those come from the unread ones,
    // so the list is not loaded without them.
    const LibraryNames names = plan.unread_libraries.empty() ? LibraryNames{} : library_names(*states.db);
    // With no sound left and some libraries unread, the answer is an error rather than a result
    // with zero matches. The real run ends the same way through all_failed.
    if (plan.keys.empty() && !plan.unread_libraries.empty()) {
      SortedJson entries = SortedJson::array();
      for (const auto& library : plan.unread_libraries)
        entries.push_back(failed_library_entry(FailedLibrary{library.id, library.detail}, names));
      return failed(cli::tree::nothing_changed_error(std::move(entries)));
    }
    auto result = sound_update_reply(*states.db, *states.index, ReplyInput{plan, *ops, names, true, missing});
    if (!result) return failed(result.error());
    SoundUpdateRun run;
    run.kind = SoundUpdateRun::Kind::Done;
    if (!plan.unread_libraries.empty()) {
      run.kind = SoundUpdateRun::Kind::Partial;
      run.error = cli::tree::libraries_left_out_error(plan.unread_libraries, true);
    }
    run.summary = sound_update_summary(*result);
    run.result = std::move(*result);
    return run;
  }

  SoundChange change{plan.remove_tag_ids, plan.add_tag_ids, plan.relatives, plan.has_rating, plan.rating};
  SoundUpdateContext context{*states.db, *states.index, *states.history, states.steps};
  auto applied = apply_sound_update(context, plan.keys, change);
  if (!applied) return failed(cli::tree::mut_error_to_cmd_error(applied.error()));
  SoundUpdateOutcome& outcome = *applied;
  // This has to come before the failures are gathered below, or unread libraries would be missing
  // from the names, the log and the notes.
  count_unread_as_failed(plan, outcome.ops);
  // Nothing but libraries that could not be read: none of its libraries could be changed.
  if (plan.keys.empty() && !plan.unread_libraries.empty()) outcome.all_failed = true;

  bool any_failed = false;
  for (const auto& op : outcome.ops) any_failed = any_failed || !op.failed.empty();
  const LibraryNames names = any_failed ? library_names(*states.db) : LibraryNames{};
  SortedJson failed_entries = SortedJson::array();
  // Each failure is logged for each operation, but a library enters the error's list once, with
  // its first failure.
  std::vector<std::uint32_t> seen;
  for (const auto& op : outcome.ops)
    for (const auto& f : op.failed) {
      logging::record(logging::Level::Warn, kCli, "CLI: ライブラリに書けません (他のライブラリは確定)",
                      {{"library_id", std::to_string(f.library_id)}, {"op", std::string(log_name(op.kind))}, {"error", f.error}});
      if (std::find(seen.begin(), seen.end(), f.library_id) != seen.end()) continue;
      seen.push_back(f.library_id);
      failed_entries.push_back(failed_library_entry(f, names));
    }
  // Ends with an error alone when no library could be changed. A run without operations or without
  // a failed library goes on to the normal reply.
  if (outcome.all_failed && !outcome.ops.empty() && !seen.empty()) {
    // A full disk is named as such, with the same code and hint as when it
    // stops the change's own bookkeeping.
    return failed(cli::tree::nothing_changed_error(std::move(failed_entries)));
  }

  auto result = sound_update_reply(*states.db, *states.index, ReplyInput{plan, outcome.ops, names, false, outcome.not_in_index});
  if (!result) return failed(result.error());

  SoundUpdateRun run;
  run.kind = SoundUpdateRun::Kind::Done;
  // A change that could not be rolled back is reported by itself, without the notes of the other
  // branch, because its hint sends the user to the app instead of to undo.
  if (outcome.partial) {
    const std::string option = outcome.stopped ? std::string(option_name(outcome.stopped->kind)) : "?";
    run.error = CmdError::make("partial", "--" + option + " stopped part way and could not be rolled back, so part of it may remain")
                    .with_hint("check the result in the app; the app finishes rolling it back on its next start (see the app's log)");
  } else {
    std::vector<std::string> notes;
    for (const auto& op : outcome.ops)
      if (!op.failed.empty()) {
        // Counted as a set, so a library listed more than once under one operation still counts as
        // one in the note.
        std::set<std::uint32_t> libs;
        for (const auto& f : op.failed) libs.insert(f.library_id);
        notes.push_back("--" + std::string(option_name(op.kind)) + " could not be made in " + std::to_string(libs.size()) + " " +
                        libraries_word(libs.size()));
      }
    if (outcome.stopped)
      notes.push_back("--" + std::string(option_name(outcome.stopped->kind)) +
                      (outcome.stopped->error.message == mut::kDiskFull ? " stopped because " + std::string(mut::kDiskFull)
                                                                         : std::string(" stopped on an internal error")) +
                      " and was not made (the changes after it were not tried)");
    if (!notes.empty()) {
      std::string joined;
      for (const auto& n : notes) joined += (joined.empty() ? "" : "; ") + n;
      run.error = CmdError::make("partial", joined + "; the other requested changes were made where needed")
                      .with_hint("see failed_libraries and rating.failed_libraries / tags.failed_libraries; 'orvane undo' "
                                 "reverts what this command changed (see the app's log for the reason)");
    }
  }
  // Logged and named in the reply for either kind of stop, whether or not it was rolled back.
  if (outcome.stopped) {
    logging::record(logging::Level::Warn, kCli, "CLI: 音の変更が途中で止まった (前の操作は確定)",
                    {{"op", std::string(log_name(outcome.stopped->kind))}, {"error", outcome.stopped->error.debug()}});
    (*result)["stopped"] = std::string(option_name(outcome.stopped->kind));
  }
  // An error set above goes along with the result and does not replace it. Done therefore means
  // that no note and no partial stop was recorded.
  if (run.error) run.kind = SoundUpdateRun::Kind::Partial;
  run.summary = sound_update_summary(*result);
  run.result = std::move(*result);
  // The effects are also passed on after a partial stop, when no undo step may have been made but
  // part of the change may remain.
  if (outcome.undo_made || outcome.partial) run.effects = std::move(outcome.effects);
  // Follows the undo step and not the reply's counts, so a run that made none is reported as
  // having changed nothing.
  run.nothing_changed = !outcome.undo_made;
  return run;
}

}  // namespace orvane::cli_verbs
