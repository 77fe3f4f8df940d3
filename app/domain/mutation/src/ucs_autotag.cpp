/*
 * Turns the usable metadata values of a list of libraries into tags attached to their files, and
 * can leave the whole run as one undo step. For each library it takes a claim, reads the values,
 * holds the catalogue for writing, commits the tags in core.db, journals the attachments it
 * expects and only then inserts them. RunState carries the journal session, counters and changes
 * from library to library. A failed library is recorded and the run goes on; the closing step
 * updates the index and settles the journal and history.
 */
#include "domain_mutation/ucs_autotag.h"

#include <algorithm>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/held_database.h"
#include "database/tags.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/sound_changes.h"
#include "domain_tags/tag_attachments.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::ucs";
// The count and the read share this condition, so the number shown for a library and the rows a
// run processes follow the same rule.
constexpr std::string_view kUsable = infra::database::kUsableUcsRows;
constexpr std::string_view kBusy = "a scan or export of this library is in progress";
// This text and kUnwritable also serve as codes: tag_one_library compares them to choose the
// failure kind, so the two must stay different.
constexpr std::string_view kUnreadable = "the library could not be read";
constexpr std::string_view kUnwritable = "the tags could not be written to this library";

// Adds in 64 bits and caps the result, so a counter sticks at its maximum instead of wrapping:
// 4294967290 plus 10 gives 4294967295.
std::uint32_t add_sat(std::uint32_t a, std::size_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, std::uint64_t{a} + b));
}

void warn(std::string_view message, std::uint32_t library, const std::string& error = {}) {
  std::vector<logging::Field> fields{{"library_id", std::to_string(library)}};
  if (!error.empty()) fields.push_back({"error", error});
  logging::record(logging::Level::Warn, kLog, message, std::move(fields));
}

// A missing library is an error rather than an empty uuid, so callers can pass the result straight
// on to open the catalogue.
Result<std::string, DbError> library_uuid(Db& database, std::uint32_t id) {
  return db::with_core(database, [&](Connection& c) -> Result<std::string, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM libraries WHERE id = ?1"));
    ORVANE_TRY(stmt.bind(1, std::int64_t{id}));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return unexpected(DbError::other("library not found: " + std::to_string(id)));
    return stmt.get_text(0).transform_error([](auto e) { return DbError(std::move(e)); });
  });
}

}  // namespace

// The pair holds the files with usable values first and all files second. DISTINCT makes a file
// with three usable values count once.
Result<std::pair<std::uint32_t, std::uint32_t>, DbError> count_ucs_files(Db& database, std::uint32_t library_id) {
  ORVANE_TRY_ASSIGN(auto uuid, library_uuid(database, library_id));
  return db::with_library(database, uuid, [&](Connection& c) -> Result<std::pair<std::uint32_t, std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto total, c.prepare("SELECT COUNT(*) FROM lib.files"));
    // COUNT yields one row even for an empty table, so the step's row flag needs no check.
    ORVANE_TRY(total.step());
    ORVANE_TRY_ASSIGN(auto all, total.get_u32(0));
    ORVANE_TRY_ASSIGN(auto usable, c.prepare("SELECT COUNT(DISTINCT file_id) FROM lib.file_metadata WHERE " + std::string(kUsable)));
    ORVANE_TRY(usable.step());
    ORVANE_TRY_ASSIGN(auto ucs, usable.get_u32(0));
    return std::pair{ucs, all};
  });
}

namespace {


bool asked_to_stop(const UcsAutotagContext& ctx) { return ctx.cancelled && ctx.cancelled(); }

// Everything a run keeps across its libraries.
struct RunState {
  explicit RunState(Db& database) : session(resume_journal(database)) {}
  JournalSession session;  // the journal lock, for the whole run
  // Set when the first library reaches the journal, so later ones add to the same journal, and the
  // end of the run knows whether there is one to clear.
  bool journal_started = false;
  UcsAutotagOutcome out;
  std::vector<TagChange> predicted;  // journalled before each library is written
  // Filled from what the inserts report after a successful commit, unlike `predicted`, which is
  // written ahead. The index update and the final undo record are built from this list.
  std::vector<TagChange> made;
  std::size_t visited = 0;
  // Counts libraries whose write went through, even if no attachment was new, so running again
  // over fully tagged libraries is not a failure.
  std::size_t written = 0;
  std::size_t busy = 0;
  std::vector<std::string> held;  // why each library another program held past the wait failed
};

struct LibraryTags {
  // One entry per value that has a tag path, so a file with several values can appear several
  // times.
  std::vector<tags::FileTagPair> pairs;
  std::uint32_t created = 0;
  bool stop_after = false;  // cancelled while reading the rows: finish this library, then stop
};


// Finds or creates each value's tags in one core transaction, committed
// before anything is attached; a failure rolls back every tag of the library.
Result<LibraryTags, DbError> create_library_tags(UcsAutotagContext& ctx, const UcsValues& values, std::size_t index,
                                                 std::uint32_t library) {
  LibraryTags made;
  const std::uint64_t total = values.size();
  // Progress goes out about a hundred times per library: 1005 rows give a step of 10, while 40
  // rows give 0, raised to 1.
  const std::uint64_t step = std::max<std::uint64_t>(1, total / 100);
  std::uint64_t processed = 0;
  std::uint64_t last_sent = 0;
  ORVANE_TRY(db::with_core_mut(ctx.db, [&](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
    // The cache lives only as long as this transaction, so ids from tags that were rolled back
    // cannot reach another library.
    infra::database::TagCache cache;
    for (const auto& [file, value] : values) {
      // Breaking out, rather than returning, still reaches the commit: the tags made so far are
      // kept and their pairs attached before the run stops.
      if (asked_to_stop(ctx)) {
        made.stop_after = true;
        break;
      }
      auto path = infra::database::ucs_value_tag_path(value);
      if (!path.empty()) {
        ORVANE_TRY_ASSIGN(auto leaf, infra::database::ensure_tag_path(c, path, cache, made.created));
        made.pairs.push_back({file, static_cast<std::int32_t>(leaf)});
      }
      ++processed;
      // The equality test sends the last row even off the step: with 1005 rows, reports come at
      // 10, 20 and so on to 1000, then at 1005.
      if (ctx.reporting.rows && (processed == total || processed - last_sent >= step)) {
        ctx.reporting.rows({index, library, processed, total});
        last_sent = processed;
      }
    }
    ORVANE_TRY(tx.commit());
    return {};
  }));
  return made;
}

// The attachments of `pairs` the library does not hold yet, journalled with
// those of the earlier libraries before any of this library's is written.
Result<void, std::pair<std::string_view, std::string>> journal_prediction(Db& database, RunState& run,
                                                                         std::uint32_t library, Connection& catalogue,
                                                                         const std::vector<tags::FileTagPair>& pairs) {
  // Only attachments of tags this library is about to receive are kept in memory, not its whole
  // attachment table.
  std::set<std::int32_t> tag_ids;
  for (const auto& p : pairs) tag_ids.insert(p.tag_id);
  auto held = [&](Connection& c) -> Result<std::set<std::pair<std::int64_t, std::int32_t>>, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT file_id, tag_id FROM lib.file_tags"));
    std::set<std::pair<std::int64_t, std::int32_t>> out_pairs;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto tag, stmt.get_i64(1));
      if (tag_ids.count(static_cast<std::int32_t>(tag))) out_pairs.emplace(file, static_cast<std::int32_t>(tag));
    }
    return out_pairs;
  }(catalogue);
  if (!held) {
    warn("ucs_autotag: 予測差分の算出に失敗", library, held.error().display());
    return unexpected(std::pair{kUnreadable, held.error().display()});
  }
  std::vector<TagChange> mine;
  for (const auto& p : pairs) {
    // Attachments already present are left out, so undoing the run does not remove them. If the
    // pairs are (7, 3) and (7, 4) and the library holds (7, 3), only (7, 4) is predicted.
    if (!held->count({p.file_id, p.tag_id})) {
      mine.push_back({static_cast<std::int32_t>(library), p.file_id, p.tag_id, true, std::nullopt});
    }
  }
  auto journalled = [&]() -> Result<std::vector<TagChange>, DbError> {
    ORVANE_TRY_ASSIGN(auto stamped, stamp_tag_uuids(database, mine));
    // Works on a copy, which replaces run.predicted only once the journal has taken it. After a
    // failure the list still covers just the earlier libraries.
    std::vector<TagChange> all = run.predicted;
    all.insert(all.end(), stamped.begin(), stamped.end());
    if (!run.journal_started) {
      ORVANE_TRY(start_journal(database, run.session));
      run.journal_started = true;
    }
    // Each put carries the whole list so far, so the journal entry also covers libraries already
    // written.
    ORVANE_TRY(journal_put_op(database, run.session, 1, TagChanges{all}));
    return all;
  }();
  if (!journalled) {
    warn("ucs_autotag: 予測差分の記録に失敗", library, journalled.error().display());
    return unexpected(std::pair{kUnwritable, journalled.error().display()});
  }
  run.predicted = std::move(*journalled);
  return {};
}

// One library from claim to release. Its report is false when the run is to
// stop after it.
bool tag_one_library(UcsAutotagContext& ctx, RunState& run, std::size_t index, std::uint32_t library,
                     UcsJournalMode mode) {
  UcsLibraryReport report;
  report.index = index;
  report.library_id = library;
  // Fills the run's outcome and this library's report together. When the detail shows a database
  // held by another program, the given reason and kind are replaced, and the detail is kept for
  // the final error.
  auto fail = [&](std::string_view reason, UcsLibraryFailure failure, std::string detail) {
    // Another program holding a file is said as every change says it, naming
    // the file, whichever step it stopped.
    if (auto held = infra::database::held_database_in(detail) ? library_failure_reason(detail) : std::nullopt) {
      run.out.failed_libraries.emplace_back(library, std::move(*held));
      run.out.held_libraries.push_back(library);
      run.held.push_back(detail);
      failure = UcsLibraryFailure::Held;
    } else {
      run.out.failed_libraries.emplace_back(library, reason);
    }
    report.failure = failure;
    report.detail = std::move(detail);
  };
  auto tell = [&] {
    if (ctx.reporting.library_done) ctx.reporting.library_done(report);
  };
  // An unset claim callback counts as granted. A refused claim returns before the guard below
  // exists, so a claim held by someone else is not released.
  if (ctx.claims.claim && !ctx.claims.claim(library)) {
    warn("ucs_autotag: scan/export 実行中のため skip", library);
    fail(kBusy, UcsLibraryFailure::Busy, {});
    ++run.busy;
    tell();
    return true;
  }
  // Gives the claim back on every later return. As a local destructor it runs after tell(), so the
  // report goes out while the claim is still held.
  struct Release {
    LibraryClaims& claims;
    std::uint32_t id;
    ~Release() {
      if (claims.release) claims.release(id);
    }
  } release{ctx.claims, library};

  auto uuid = library_uuid(ctx.db, library);
  // A failed uuid lookup is folded into the same error path, so past the next check both *uuid and
  // *values can be used.
  auto values = uuid ? read_usable_ucs_values(ctx.db, *uuid) : Result<UcsValues, DbError>(unexpected(uuid.error()));
  if (!values) {
    warn("ucs_autotag: prepare に失敗", library, values.error().display());
    fail(kUnreadable, UcsLibraryFailure::Unreadable, values.error().display());
    tell();
    return true;
  }
  // The catalogue is held for writing before any tag is made in core.db, so
  // one another program holds past the wait leaves nothing made.
  const bool journalled = mode != UcsJournalMode::NoJournal && mode != UcsJournalMode::Unrecorded;
  bool stop_after = false;
  std::optional<tags::FileTagInsertResult> inserted;
  std::vector<tags::FileTagPair> pairs;
  // Set when the lambda has already recorded a failure, so the branches after the hold do not
  // enter the same library twice.
  bool reported = false;
  auto held = infra::database::with_catalogue_writes(
      ctx.db, {*uuid}, [&](std::vector<infra::database::HeldCatalogue>& catalogues) -> Result<void, DbError> {
        if (catalogues.empty()) return {};  // left out: named below
        Connection& catalogue = *catalogues.front().connection;
        auto made = create_library_tags(ctx, *values, index, library);
        if (!made) {
          warn("ucs_autotag: prepare に失敗", library, made.error().display());
          fail(kUnreadable, UcsLibraryFailure::Unreadable, made.error().display());
          reported = true;
          return unexpected(std::move(made).error());
        }
        // Counted at once because the tags are already committed in core.db. They remain there,
        // and in the total, even if attaching them fails below.
        run.out.created_tags = add_sat(run.out.created_tags, made->created);
        report.created_tags = made->created;
        // Asked once more so that a cancellation arriving after the last row also stops the run,
        // though this library is still finished.
        stop_after = made->stop_after || asked_to_stop(ctx);
        pairs = std::move(made->pairs);
        if (journalled && !pairs.empty()) {
          if (auto predicted = journal_prediction(ctx.db, run, library, catalogue, pairs); !predicted) {
            fail(predicted.error().first, predicted.error().first == kUnwritable ? UcsLibraryFailure::Unwritable
                                                                                : UcsLibraryFailure::Unreadable,
                 predicted.error().second);
            reported = true;
            return unexpected(DbError::other(predicted.error().second));
          }
        }
        // An error here leaves `reported` false, so it is recorded after the hold as unwritable. A
        // success is provisional, since the catalogue commits only after this lambda returns.
        ORVANE_TRY_ASSIGN(auto written, tags::insert_file_tags_held(catalogue, pairs));
        inserted = std::move(written);
        return {};
      });
  if (held && !held->empty()) {
    // Left out (gone or damaged), or its commit failed: nothing of it stays attached.
    inserted.reset();
    if (!reported) {
      warn("ucs_autotag: 付与に失敗", library, held->front().second);
      fail(kUnwritable, UcsLibraryFailure::Unwritable, held->front().second);
    }
  } else if (!held) {
    if (!reported) {
      warn("ucs_autotag: 付与に失敗", library, held.error().display());
      fail(kUnwritable, UcsLibraryFailure::Unwritable, held.error().display());
    }
  } else if (inserted) {
    // tagged_files counts every pair offered, new_attachments only those the insert reports: 10
    // pairs of which 4 were inserted give 10 and 4.
    run.out.tagged_files = add_sat(run.out.tagged_files, pairs.size());
    report.tagged_files = add_sat(0, pairs.size());
    report.new_attachments = add_sat(0, inserted->inserted.size());
    for (const auto& p : inserted->inserted) {
      run.made.push_back({static_cast<std::int32_t>(library), p.file_id, p.tag_id, true, std::nullopt});
    }
    ++run.written;
  }
  tell();
  return !stop_after;
}

// The run's end by mode: the undo step it leaves, or the failure when no
// library could be processed at all.
Result<UcsAutotagOutcome, MutError> finish_run(UcsAutotagContext& ctx, RunState run, std::size_t library_count,
                                               UcsJournalMode mode) {
  Db& database = ctx.db;
  auto& out = run.out;
  out.failed_count = add_sat(0, out.failed_libraries.size());
  out.new_attachments = add_sat(0, run.made.size());
  // The run as a whole fails only if it was not cancelled, visited every library and wrote none.
  // Three libraries with one written succeed with failed_count 2, and an empty list succeeds too.
  if (!out.cancelled && run.visited == library_count && library_count > 0 && run.written == 0) {
    if (run.journal_started) clear_journal_after_failure(database, run.session);
    // The held-database error is used only when every failure was of that kind. Two held libraries
    // and one unreadable one fall through to the more general errors.
    if (!run.held.empty() && run.held.size() == out.failed_libraries.size()) {
      if (auto busy = mut_busy_error(run.held.front())) return unexpected(*busy);
    }
    if (run.busy > 0) {
      return unexpected(MutError{MutErrorKind::Unavailable,
                                 "no library could be processed: a scan or export is in progress; retry after it finishes",
                                 std::nullopt});
    }
    return unexpected(MutError{MutErrorKind::Internal, "ucs autotag failed (no library could be processed)", std::nullopt});
  }
  if (auto indexed = apply_tag_changes_to_index(ctx.index, run.made, false); !indexed) {
    warn("ucs_autotag: 付与に失敗", 0, std::string(indexed.error().message));  // the caller rebuilds the index anyway
  }
  if (mode == UcsJournalMode::Unrecorded) return out;
  if (mode == UcsJournalMode::NoJournal) {
    // These attachments have no undo record, so the earlier step is dropped once anything was
    // attached.
    if (!run.made.empty()) ctx.history.clear();
    return out;
  }
  // Attaching nothing must not push the user's last change out of reach of undo.
  if (run.made.empty()) {
    // The journal may hold predictions although no insert added anything, so it is cleared while
    // the history stays as it was.
    if (run.journal_started) clear_journal_after_failure(database, run.session);
    return out;
  }
  auto final_changes = stamp_tag_uuids(database, run.made);
  // Replaces the prediction with what was really attached. If stamping fails the plain changes are
  // used, and run.made is copied, not moved, because the revert callback below still reads it.
  OpRecord record = TagChanges{final_changes ? std::move(*final_changes) : run.made};
  const auto& made = run.made;
  ORVANE_TRY(finish_single_mutation(database, std::move(run.session), ctx.history, record,
                                    [&]() -> Result<void, std::string> {
                                      auto reverted = revert_tag_changes(database, made);
                                      ORVANE_TRY(reverted);
                                      return {};
                                    }));
  // Reached only when finishing succeeded, as an error returns above.
  out.undo_available = true;
  return out;
}

}  // namespace

// Takes the journal session before the first library and hands it to finish_run at the end. A
// cancellation seen between libraries leaves the next one unvisited, while one seen inside a
// library keeps that library's work.
Result<UcsAutotagOutcome, MutError> run_ucs_autotag(UcsAutotagContext& ctx, const std::vector<std::uint32_t>& library_ids,
                                                    UcsJournalMode mode) {
  RunState run(ctx.db);
  run.out.library_count = add_sat(0, library_ids.size());
  for (std::size_t i = 0; i < library_ids.size(); ++i) {
    if (asked_to_stop(ctx)) {
      run.out.cancelled = true;
      break;
    }
    ++run.visited;
    if (!tag_one_library(ctx, run, i, library_ids[i], mode)) {
      run.out.cancelled = true;
      break;
    }
  }
  return finish_run(ctx, std::move(run), library_ids.size(), mode);
}

// Loads all rows before returning, so the library is no longer being read when tag_one_library
// takes its catalogue for writing. A file appears once per usable value.
Result<UcsValues, DbError> read_usable_ucs_values(Db& database, const std::string& uuid) {
  return db::with_library(database, uuid, [&](Connection& c) -> Result<UcsValues, DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT file_id, value FROM lib.file_metadata WHERE " + std::string(kUsable)));
    UcsValues rows;
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, stmt.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(0));
      ORVANE_TRY_ASSIGN(auto value, stmt.get_text(1));
      rows.emplace_back(file, std::move(value));
    }
    return rows;
  });
}

}  // namespace orvane::domain::mutation
