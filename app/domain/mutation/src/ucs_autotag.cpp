#include "domain_mutation/ucs_autotag.h"

#include <algorithm>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/tags.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/single_mutation.h"
#include "domain_mutation/sound_changes.h"
#include "domain_mutation/tag_paths.h"
#include "domain_tags/tag_attachments.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
using infra::database::Db;
using infra::database::DbError;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::ucs";
constexpr std::string_view kUsable =
    "key = 'ucs' AND TRIM(value) <> '' AND value NOT LIKE '#N/A%' AND value NOT LIKE 'N/A%'";
constexpr std::string_view kBusy = "a scan or export of this library is in progress";
constexpr std::string_view kUnreadable = "the library could not be read";
constexpr std::string_view kUnwritable = "the tags could not be written to this library";

std::uint32_t add_sat(std::uint32_t a, std::size_t b) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(UINT32_MAX, std::uint64_t{a} + b));
}

void warn(std::string_view message, std::uint32_t library, const std::string& error = {}) {
  std::vector<logging::Field> fields{{"library_id", std::to_string(library)}};
  if (!error.empty()) fields.push_back({"error", error});
  logging::record(logging::Level::Warn, kLog, message, std::move(fields));
}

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

Result<std::pair<std::uint32_t, std::uint32_t>, DbError> count_ucs_files(Db& database, std::uint32_t library_id) {
  ORVANE_TRY_ASSIGN(auto uuid, library_uuid(database, library_id));
  return db::with_library(database, uuid, [&](Connection& c) -> Result<std::pair<std::uint32_t, std::uint32_t>, DbError> {
    ORVANE_TRY_ASSIGN(auto total, c.prepare("SELECT COUNT(*) FROM lib.files"));
    ORVANE_TRY(total.step());
    ORVANE_TRY_ASSIGN(auto all, total.get_u32(0));
    ORVANE_TRY_ASSIGN(auto usable, c.prepare("SELECT COUNT(DISTINCT file_id) FROM lib.file_metadata WHERE " + std::string(kUsable)));
    ORVANE_TRY(usable.step());
    ORVANE_TRY_ASSIGN(auto ucs, usable.get_u32(0));
    return std::pair{ucs, all};
  });
}

Result<UcsAutotagOutcome, MutError> run_ucs_autotag(UcsAutotagContext& ctx, const std::vector<std::uint32_t>& library_ids,
                                                    UcsJournalMode mode) {
  Db& database = ctx.db;
  // The journal lock for the whole run: no other change, undo or redo meanwhile.
  JournalSession session = resume_journal(database);
  bool journal_started = false;
  UcsAutotagOutcome out;
  out.library_count = add_sat(0, library_ids.size());
  std::vector<TagChange> predicted;
  std::vector<TagChange> made;
  std::size_t written = 0;
  std::size_t busy = 0;
  auto fail = [&](std::uint32_t library, std::string_view reason) { out.failed_libraries.emplace_back(library, reason); };

  std::size_t visited = 0;
  for (std::uint32_t library : library_ids) {
    if (ctx.cancelled && ctx.cancelled()) {
      out.cancelled = true;
      break;
    }
    ++visited;
    if (ctx.claims.claim && !ctx.claims.claim(library)) {
      warn("ucs_autotag: scan/export 実行中のため skip", library);
      fail(library, kBusy);
      ++busy;
      continue;
    }
    struct Release {
      LibraryClaims& claims;
      std::uint32_t id;
      ~Release() {
        if (claims.release) claims.release(id);
      }
    } release{ctx.claims, library};

    auto uuid = library_uuid(database, library);
    auto values = uuid ? db::with_library(database, *uuid, [&](Connection& c)
                                              -> Result<std::vector<std::pair<std::int64_t, std::string>>, DbError> {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT file_id, value FROM lib.file_metadata WHERE " + std::string(kUsable)));
      std::vector<std::pair<std::int64_t, std::string>> rows;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        ORVANE_TRY_ASSIGN(auto file, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(auto value, stmt.get_text(1));
        rows.emplace_back(file, std::move(value));
      }
      return rows;
    }) : Result<std::vector<std::pair<std::int64_t, std::string>>, DbError>(unexpected(uuid.error()));
    if (!values) {
      warn("ucs_autotag: prepare に失敗", library, values.error().display());
      fail(library, kUnreadable);
      continue;
    }
    // Tags are created in the core database, committed before any attachment.
    std::vector<tags::FileTagPair> pairs;
    std::uint32_t created = 0;
    bool stop_after = false;
    auto tagged = db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY_ASSIGN(auto tx, c.begin(infra::database::TransactionKind::Deferred));
      infra::database::TagCache cache;
      for (const auto& [file, value] : *values) {
        if (ctx.cancelled && ctx.cancelled()) {
          stop_after = true;
          break;
        }
        auto path = canonical_ucs_tag_path(infra::database::ucs_value_tag_path(value));
        if (path.empty()) continue;
        ORVANE_TRY_ASSIGN(auto leaf, infra::database::ensure_tag_path(c, path, cache, created));
        pairs.push_back({file, static_cast<std::int32_t>(leaf)});
      }
      ORVANE_TRY(tx.commit());
      return {};
    });
    if (!tagged) {
      warn("ucs_autotag: prepare に失敗", library, tagged.error().display());
      fail(library, kUnreadable);
      continue;
    }
    out.created_tags = add_sat(out.created_tags, created);
    if (ctx.cancelled && ctx.cancelled()) stop_after = true;

    if (mode != UcsJournalMode::NoJournal && !pairs.empty()) {
      std::set<std::int32_t> tag_ids;
      for (const auto& p : pairs) tag_ids.insert(p.tag_id);
      auto held = db::with_library(database, *uuid, [&](Connection& c)
                                       -> Result<std::set<std::pair<std::int64_t, std::int32_t>>, DbError> {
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
      });
      if (!held) {
        warn("ucs_autotag: 予測差分の算出に失敗", library, held.error().display());
        fail(library, kUnreadable);
        continue;
      }
      std::vector<TagChange> mine;
      for (const auto& p : pairs) {
        if (!held->count({p.file_id, p.tag_id})) {
          mine.push_back({static_cast<std::int32_t>(library), p.file_id, p.tag_id, true, std::nullopt});
        }
      }
      auto stamped = stamp_tag_uuids(database, mine);
      std::vector<TagChange> all = predicted;
      if (stamped) all.insert(all.end(), stamped->begin(), stamped->end());
      Result<void, DbError> journalled = stamped ? Result<void, DbError>() : unexpected(stamped.error());
      if (journalled && !journal_started) {
        journalled = start_journal(database, session);
        journal_started = static_cast<bool>(journalled);
      }
      if (journalled) journalled = journal_put_op(database, session, 1, TagChanges{all});
      if (!journalled) {
        warn("ucs_autotag: 予測差分の記録に失敗", library, journalled.error().display());
        fail(library, kUnwritable);
        continue;
      }
      predicted = std::move(all);
    }

    auto inserted = tags::insert_file_tags(database, library, pairs);
    if (!inserted) {
      warn("ucs_autotag: 付与に失敗", library, inserted.error().display());
      fail(library, kUnwritable);
    } else {
      out.tagged_files = add_sat(out.tagged_files, pairs.size());
      for (const auto& p : inserted->inserted) {
        made.push_back({static_cast<std::int32_t>(library), p.file_id, p.tag_id, true, std::nullopt});
      }
      ++written;
    }
    if (stop_after) {
      out.cancelled = true;
      break;
    }
  }
  out.failed_count = add_sat(0, out.failed_libraries.size());
  out.new_attachments = add_sat(0, made.size());

  if (!out.cancelled && visited == library_ids.size() && !library_ids.empty() && written == 0) {
    if (journal_started) clear_journal_after_failure(database, session);
    if (busy > 0) {
      return unexpected(MutError{MutErrorKind::Unavailable,
                                 "no library could be processed: a scan or export is in progress; retry after it finishes",
                                 std::nullopt});
    }
    return unexpected(MutError{MutErrorKind::Internal, "ucs autotag failed (no library could be processed)", std::nullopt});
  }
  if (auto indexed = apply_tag_changes_to_index(ctx.index, made, false); !indexed) {
    warn("ucs_autotag: 付与に失敗", 0, std::string(indexed.error().message));  // the caller rebuilds the index anyway
  }
  if (mode == UcsJournalMode::NoJournal) {
    if (!made.empty()) ctx.history.clear();
    return out;
  }
  // Attaching nothing must not push the user's last change out of reach of undo.
  if (made.empty()) {
    if (journal_started) clear_journal_after_failure(database, session);
    return out;
  }
  auto final_changes = stamp_tag_uuids(database, made);
  OpRecord record = TagChanges{final_changes ? std::move(*final_changes) : made};
  auto finished = finish_single_mutation(database, std::move(session), ctx.history, record, [&]() -> Result<void, std::string> {
    auto reverted = revert_tag_changes(database, made);
    if (!reverted) return unexpected(reverted.error());
    return {};
  });
  if (!finished) return unexpected(finished.error());
  out.undo_available = true;
  return out;
}

}  // namespace orvane::domain::mutation
