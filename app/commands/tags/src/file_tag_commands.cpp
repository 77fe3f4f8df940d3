// Tags and ratings of many sounds at once: set_file_tag, clear_file_tags,
// set_file_ratings. Tags and ratings go through the domain's one change path,
// unjournalled, which writes library by library, patches the live index in
// place and announces the change; clearing every tag is the window's own
// change, with its one domain function.
#include "file_commands.h"

#include <algorithm>

#include "base/logging.h"
#include "base/result.h"
#include "database/catalogue_attempts.h"
#include "database/held_database.h"
#include "database/write_gate.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/rating_change.h"
#include "domain_mutation/tag_change.h"
#include "domain_mutation/tag_clearing.h"
#include "domain_change_events/program_announcer.h"
#include "patch_log.h"
#include "search_index/patches.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
namespace mut = domain::mutation;
using json::Json;

// Gives one id per failure, in the order reported. Without failures the result is an empty array
// and not null, so the window can read it as a list either way.
Json failed_ids(const std::vector<mut::LibraryFailure>& failures) {
  Json ids = Json::array();
  for (const auto& f : failures) ids.push_back(f.library_id);
  return ids;
}

// Why libraries could not be written, when the user can mend it (another
// program holding a catalogue, a full disk): the kind and the file held, which
// the window's notice words in the window's language.
void add_failed_reason(Json& reply, const std::vector<mut::LibraryFailure>& failures) {
  // The first failure with a recognised cause settles the answer and the rest are not looked at.
  // If none has one, the reply carries no failedCause at all.
  for (const auto& f : failures)
    if (auto cause = mut::library_failure_cause(f.message)) {
      Json c = Json::object();
      c["kind"] = cause->kind == mut::LibraryFailureKind::DiskFull ? "diskFull" : "held";
      c["file"] = cause->file;
      reply["failedCause"] = std::move(c);
      return;
    }
}

// `updated` counts the sounds written to the catalogue and `applied` those the live index holds,
// so the two can differ: 5 written with 3 indexed gives updatedCount 5, inMemoryAppliedCount 3 and
// inMemoryApplied true.
Json file_tag_result(std::size_t updated, Json failed, std::uint32_t applied, bool conflict_failed,
                     const std::vector<mut::LibraryFailure>& failures = {}) {
  Json r = Json::object();
  r["updatedCount"] = updated;
  r["failedLibraryIds"] = std::move(failed);
  add_failed_reason(r, failures);
  r["inMemoryApplied"] = applied != 0;
  r["inMemoryAppliedCount"] = applied;
  // The callers pass false: conflicting tags go in the same library transaction that adds the new
  // one, so there is no separate detach that could fail.
  r["conflictDetachFailed"] = conflict_failed;
  return r;
}

// Nothing written and every library refused as held by another program: the
// change runs again once it lets go, waited for with the gate let go.
bool held_everywhere(std::size_t written, const std::vector<mut::LibraryFailure>& failures) {
  // One written sound, or one failure of another kind, rules out a repeat. The check for an empty
  // list is needed because all_of is true on an empty range, and a job with nothing to write would
  // then be run again.
  return written == 0 && !failures.empty() && std::all_of(failures.begin(), failures.end(), [](const mut::LibraryFailure& f) {
           return dbs::held_database_in(f.message).has_value();
         });
}

// The outcome of one attempt. `failed` is already the JSON list of ids for the reply; `failures`
// keeps the messages, which held_everywhere and add_failed_reason search for a cause.
struct FileTagJob {
  std::size_t updated = 0;
  Json failed;
  std::uint32_t applied = 0;
  std::vector<mut::LibraryFailure> failures;
};

// The tag's ancestors and descendants, as the live index knows them.
Result<std::vector<std::uint32_t>, std::string> conflicting_tags(search_index::SearchIndexState& index,
                                                                 std::uint32_t tag_id) {
  // The read access ends with this function and the ids are handed back by value, so the caller
  // does not hold the index while it takes the gate and writes.
  auto access = index.read();
  ORVANE_TRY(access);
  return search_index::tag_lineage(*access, tag_id);
}

Result<void, std::string> check_tag_exists(dbs::Db& db, std::uint32_t tag_id) {
  auto exists = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<bool, dbs::DbError> {
    // EXISTS yields exactly one row whether or not the tag is there, so the value can be read
    // straight after the step.
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT EXISTS(SELECT 1 FROM tags WHERE id = ?1)"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(tag_id)));
    ORVANE_TRY(st.step());
    ORVANE_TRY_ASSIGN(bool found, st.get_bool(0));
    return found;
  });
  // `exists` wraps a bool: the first test catches a failing query, the second a tag that is not in
  // the catalogue. Each gets its own text.
  if (!exists) return unexpected(exists.error().display());
  if (!*exists) return unexpected(mut::gone_node_text("tag", tag_id));
  return {};
}

// How many of the written sounds the live index holds: the rows the change reached.
std::uint32_t indexed_count(search_index::SearchIndexState& index, const std::vector<mut::SoundTarget>& sounds) {
  // The count serves the reply and the log only. If the index cannot be read, the result is 0 and
  // the catalogue change stands. The lookup gives an optional row per sound, so 3 sounds of which
  // one is not indexed count as 2.
  if (sounds.empty()) return 0;
  auto access = index.read();
  if (!access) return 0;
  std::vector<search_index::FileKey> keys;
  for (const auto& s : sounds) keys.push_back({static_cast<std::int32_t>(s.library_id), s.file_id});
  auto rows = search_index::rows_of_sounds(*access, keys);
  if (!rows) return 0;
  return static_cast<std::uint32_t>(std::count_if(rows->begin(), rows->end(), [](const auto& r) { return r.has_value(); }));
}

}  // namespace

// Arguments and states are read first, so a malformed call is refused before anything is written.
// The conflicting tags are looked up once, ahead of the attempts, while the tag's existence is
// checked again in each attempt.
Reply set_file_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto items, read_sound_items(ctx.args, "items", "struct FileTagItemDto"));
  ORVANE_TRY_ASSIGN(auto tag_id, ctx.args.required<std::uint32_t>("tagId"));
  ORVANE_TRY_ASSIGN(auto attach, ctx.args.required<bool>("attach"));
  ORVANE_TRY_ASSIGN(auto generation, ctx.args.required<std::uint64_t>("indexGeneration"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<search_index::SearchIndexState>("indexState"));
  logging::Span span("set_file_tag", {{"tag_id", std::to_string(tag_id)},
                                      {"attach", attach ? "true" : "false"},
                                      {"index_generation", std::to_string(generation)}});
  // An empty list succeeds with zero counts, without a look at whether the tag exists.
  if (items.empty()) return file_tag_result(0, Json::array(), 0, false);
  // A single Scratch sound refuses the whole request, including the sounds of ordinary libraries
  // in it.
  if (any_scratch(items)) return unexpected(std::string(kScratchRefused));
  std::vector<std::uint32_t> conflicting;
  // Only attaching can clash with the tag's ancestors and descendants. For a detach the list stays
  // empty and the request carries no lineage.
  if (attach) {
    ORVANE_TRY_ASSIGN(auto lineage, conflicting_tags(*index, tag_id));
    conflicting = std::move(lineage);
  }
  ce::ProgramAnnouncer announcer(ctx.app);
  // A start value until an attempt stores its own result. It lives outside the lambda so that the
  // last attempt's outcome is still there for the reply.
  Result<FileTagJob, std::string> job = unexpected(std::string());
  dbs::run_in_attempts([&] {
    job = run_job("タグ更新", [&]() -> Result<FileTagJob, std::string> {
      // Taken inside the job so that it is let go at the end of each attempt. Taken any further
      // out, it would stay held during the wait for the other program.
      auto shared = gate->shared();
      if (auto known = check_tag_exists(*db, tag_id); !known) return unexpected(known.error());
      // The window journals nothing; a sound loses its conflicting tags in the
      // same library transaction that gives it the tag.
      mut::TagChangeRequest request;
      // The ordinal sent by the window is not passed on: a tag target is a library and a file.
      for (const auto& item : items) request.targets.push_back({item.library_id, item.file_id});
      request.tags = {tag_id};
      if (attach && !conflicting.empty()) request.lineage[tag_id] = conflicting;
      request.attach = attach;
      request.announcer = &announcer;
      auto changed = mut::change_tags(*db, *index, request, mut::Journalling::none());
      if (!changed) return unexpected(std::string(changed.error().error.message));
      const std::uint32_t applied = indexed_count(*index, changed->written);
      // The generation sent by the window is used for logging only. A stale one neither refuses
      // nor alters the change.
      log_tags_patched(changed->written.size(), applied, generation == index->generation());
      return FileTagJob{changed->written.size(), failed_ids(changed->failures), applied, changed->failures};
    });
    // True asks for another attempt. A job that ended in an error is not repeated, and neither is
    // one that wrote part of its sounds.
    return job && held_everywhere(job->updated, job->failures);
  });
  ORVANE_TRY(job);
  // Libraries that could not be written do not make the command fail. If one of two fails, the
  // reply is a success that counts the sounds of the other and names the failed library.
  return file_tag_result(job->updated, std::move(job->failed), job->applied, false, job->failures);
}

// Runs like set_file_tag, but has no tag to check and no lineage to fetch.
Reply clear_file_tags(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto items, read_sound_items(ctx.args, "items", "struct FileTagItemDto"));
  ORVANE_TRY_ASSIGN(auto generation, ctx.args.required<std::uint64_t>("indexGeneration"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<search_index::SearchIndexState>("indexState"));
  if (items.empty()) return file_tag_result(0, Json::array(), 0, false);
  if (any_scratch(items)) return unexpected(std::string(kScratchRefused));
  ce::ProgramAnnouncer announcer(ctx.app);
  Result<FileTagJob, std::string> job = unexpected(std::string());
  dbs::run_in_attempts([&] {
    job = run_job("タグ解除", [&]() -> Result<FileTagJob, std::string> {
      auto shared = gate->shared();
      std::vector<mut::SoundTarget> targets;
      for (const auto& item : items) targets.push_back({item.library_id, item.file_id});
      // On an error this returns from the lambda, not from the command: the error lands in `job`,
      // ends the attempts and is returned after them. The domain call reports the index rows
      // itself, so indexed_count is not needed.
      ORVANE_TRY_ASSIGN(auto cleared, mut::clear_sound_tags(*db, *index, targets, &announcer));
      log_tags_patched(cleared.written.size(), cleared.index_rows, generation == index->generation());
      return FileTagJob{cleared.written.size(), failed_ids(cleared.failures), cleared.index_rows, cleared.failures};
    });
    return job && held_everywhere(job->updated, job->failures);
  });
  ORVANE_TRY(job);
  return file_tag_result(job->updated, std::move(job->failed), job->applied, false, job->failures);
}

Reply set_file_ratings(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto items, read_sound_items(ctx.args, "items", "struct RatingItemDto"));
  ORVANE_TRY_ASSIGN(auto rating_arg, ctx.args.required<std::uint32_t>("rating"));
  ORVANE_TRY_ASSIGN(auto generation, ctx.args.required<std::uint64_t>("indexGeneration"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<search_index::SearchIndexState>("indexState"));
  // This check has to come before the cast, since 256 would shrink to 0 in eight bits and pass as
  // a valid rating. Values from 6 to 255 survive the cast and get the message below with the
  // permitted range.
  if (rating_arg > 255) return unexpected("invalid args `rating` for command `set_file_ratings`: out of range");
  const auto rating = static_cast<std::uint8_t>(rating_arg);
  if (rating > 5) return unexpected("rating は 0-5 の範囲です: " + std::to_string(rating));
  if (any_scratch(items)) return unexpected(std::string(kScratchRefused));
  // Used for the empty request and the finished job alike. Unlike file_tag_result it sends only
  // whether the index was patched, with no count of rows.
  auto reply = [](const mut::RatingWriteOutcome& outcome, bool applied) {
    Json r = Json::object();
    r["updatedCount"] = outcome.written_ordinals.size();
    Json failed = Json::array();
    for (const auto& f : outcome.failures) failed.push_back(f.library_id);
    r["failedLibraryIds"] = std::move(failed);
    add_failed_reason(r, outcome.failures);
    r["inMemoryApplied"] = applied;
    return r;
  };
  if (items.empty()) return reply({}, false);
  struct RatingJob {
    mut::RatingWriteOutcome outcome;
    bool applied = false;
  };
  ce::ProgramAnnouncer announcer(ctx.app);
  Result<RatingJob, std::string> job = unexpected(std::string());
  dbs::run_in_attempts([&] {
    job = run_job("rating 更新", [&]() -> Result<RatingJob, std::string> {
      auto shared = gate->shared();
      // The window's ratings are not journalled; the sounds are found in the index by key.
      mut::RatingChangeRequest request;
      // The order differs from the tag targets: here the file id comes first, then the library,
      // and the ordinal goes along.
      for (const auto& item : items) request.targets.push_back({item.file_id, item.library_id, item.ordinal});
      request.rating = rating;
      request.announcer = &announcer;
      auto changed = mut::change_ratings(*db, *index, request, mut::RatingJournalling{});
      // A failure may carry a `reason` of its own, which is preferred; the general message is used
      // only when that is empty.
      if (!changed) return unexpected(changed.error().reason.empty() ? std::string(changed.error().error.message)
                                                                     : changed.error().reason);
      // Logged before the return below moves `written` out of `changed`, after which its size
      // could no longer be relied on.
      log_ratings_patched(changed->written.written.size(), changed->patched_rows, generation == index->generation());
      return RatingJob{std::move(changed->written), changed->patched_rows > 0};
    });
    // Reads the outcome from `job`, since the attempt's own `changed` is gone by now.
    return job && held_everywhere(job->outcome.written.size(), job->outcome.failures);
  });
  ORVANE_TRY(job);
  return reply(job->outcome, job->applied);
}

}  // namespace orvane::commands::tags
