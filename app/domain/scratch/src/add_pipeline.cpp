// The per-file add pipeline.
#include "domain_scratch/add_pipeline.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <map>

#include "audio_core/sound_length.h"
#include "audio_core/probe.h"
#include "base/logging.h"
#include "database/paths.h"
#include "domain_scratch/fences.h"
#include "domain_scratch/probe_naming.h"
#include "domain_scratch/scratch_copy.h"
#include "domain_scratch/store_ops.h"
#include "scratch_decoder.h"

namespace orvane::domain::scratch {
namespace {

namespace idb = infra::database;
using Kind = ScratchAddOutcome::Kind;

// Runs a batch of add requests against the scratch store, one at a time, under a single hold of
// the mutation lock. The known sources, the item count and the next sort position are loaded once
// into a RunState and then kept in step in memory as requests change the table. Each request is
// checked, probed and cut to its range, then ends in one ScratchAddOutcome, which first decides
// whether the source may be deleted and is then added to the counts. A Capped or Aborted outcome
// ends the batch. Only a database error during the initial load is returned as an error; later
// failures are reported inside the counts.
struct KnownSource {
  std::uint32_t id = 0;
  std::optional<std::int64_t> mtime, size;
  std::string file_name;
};

// Picture of the items table for one batch. It is not read again between requests, so each
// successful add or update has to be written back here; otherwise a source listed twice in one
// batch would be registered twice.
struct RunState {
  std::map<std::string, KnownSource> keys;
  std::uint32_t count = 0;
  std::int64_t next_order = 0;
  std::string stamp;
};

Result<RunState, DbError> load_state(ScratchStore& store) {
  RunState s;
  // Taken once, so names built from the stamp agree across the whole batch.
  s.stamp = scratch_stamp_now();
  auto n = count_scratch_items(store);
  ORVANE_TRY(n);
  s.count = *n;
  auto read = store.with_conn([&](Connection& c) -> Result<void, DbError> {
    // Rows with a NULL source_key are left out and can therefore never be matched as a known
    // source.
    auto st = c.prepare("SELECT source_key, id, source_mtime, source_size, file_name FROM items WHERE source_key IS NOT NULL");
    if (!st) return unexpected(DbError(st.error()));
    for (;;) {
      auto row = st->step();
      if (!row) return unexpected(DbError(row.error()));
      if (!*row) break;
      KnownSource k;
      k.id = static_cast<std::uint32_t>(st->get_i64(1).value_or(0));
      // A NULL stays nullopt instead of becoming 0, so it compares equal to a request that has no
      // time of its own, as with a file promise.
      k.mtime = st->get_opt_i64(2).value_or(std::nullopt);
      k.size = st->get_opt_i64(3).value_or(std::nullopt);
      k.file_name = st->get_text(4).value_or("");
      s.keys[st->get_text(0).value_or("")] = k;
    }
    // With a highest sort_order of 4 the next item gets 5; an empty table gives -1 + 1 = 0.
    auto order = c.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM items");
    if (!order) return unexpected(DbError(order.error()));
    if (auto row = order->step(); !row) return unexpected(DbError(row.error()));
    s.next_order = order->get_i64(0).value_or(0);
    return {};
  });
  ORVANE_TRY(read);
  return s;
}

std::string shown(const fs::path& p) { return idb::path_to_display_string(p); }

// Length of a source in milliseconds, by decoding its headers (no samples).
std::optional<std::uint64_t> length_ms(const fs::path& path) {
  auto info = audio_core::parse_audio_file(path);
  if (!info) return std::nullopt;
  auto decoder = open_scratch_decoder(path, *info);
  if (!decoder) return std::nullopt;
  const std::uint64_t frames = decodable_frames(path, *decoder);
  // Zero frames counts as an unknown length, not as a length of 0, so decide_range takes its
  // fallback path.
  if (frames == 0) return std::nullopt;
  return audio_core::whole_ms(frames, info->sample_rate);
}

// Points the row at the new copy and forgets what was learnt from the old one, in one transaction.
// Clearing analyze_failed_at also lets an item whose analysis failed be listed for analysis again.
// The format columns stay NULL until refresh_scratch_item or the analysis fills them. The error
// pairs the display text with the abort kind the caller passes on.
Result<void, std::pair<std::string, ScratchAbortKind>> update_item(ScratchStore& store, std::uint32_t id, const std::string& name,
                                                      std::optional<std::int64_t> mtime,
                                                      std::optional<std::int64_t> size) {
  auto done = store.with_conn([&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    auto up = c.prepare(
        "UPDATE items SET file_name = ?1, source_mtime = ?2, source_size = ?3, size_bytes = ?4, modified_at = ?5, "
        "format_type = NULL, sample_rate = NULL, bit_depth = NULL, is_float = 0, channels = NULL, bit_rate = NULL, "
        "duration_ms = NULL, analyzed_at = NULL, analyze_failed_at = NULL, loop_start_sample = NULL, "
        "loop_end_sample = NULL, loop_checked_at = NULL WHERE id = ?6");
    if (!up) return unexpected(DbError(up.error()));
    (void)up->bind(1, std::string_view(name));
    (void)up->bind(2, mtime);
    (void)up->bind(3, size);
    (void)up->bind(4, size);
    (void)up->bind(5, mtime.value_or(0));
    (void)up->bind(6, std::int64_t{id});
    if (auto r = up->execute(); !r) return unexpected(DbError(r.error()));
    // Peaks and embedding describe the old sound. With these rows gone, scratch_analysis_jobs
    // finds nothing stored for the item and queues both parts again.
    for (const char* sql : {"DELETE FROM waveforms WHERE item_id = ?1", "DELETE FROM audio_features WHERE item_id = ?1",
                            "DELETE FROM item_metadata WHERE item_id = ?1"}) {
      auto st = c.prepare(sql);
      if (!st) return unexpected(DbError(st.error()));
      (void)st->bind(1, std::int64_t{id});
      if (auto r = st->execute(); !r) return unexpected(DbError(r.error()));
    }
    if (auto r = tx->commit(); !r) return unexpected(DbError(r.error()));
    return {};
  });
  if (!done) return unexpected(std::make_pair(done.error().display(), db_abort_kind(done.error())));
  return {};
}

// Looks at the disk instead of relying on the row. lstat does not follow links, so a symlink in
// the copy's place does not count, nor does an empty file. A failed lookup also gives false, which
// makes delete_source keep the source.
bool copy_present(ScratchStore& store, std::uint32_t id) {
  auto name = store.with_conn([&](Connection& c) -> std::optional<std::string> {
    auto st = c.prepare("SELECT file_name FROM items WHERE id = ?1");
    if (!st) return std::nullopt;
    (void)st->bind(1, std::int64_t{id});
    auto row = st->step();
    if (!row || !*row) return std::nullopt;
    return st->get_text(0).value_or("");
  });
  if (!name) return false;
  auto path = scratch_copy_path(store.root(), id, *name);
  struct stat st {};
  return path && ::lstat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// A chain of refusals in which every early return logs its reason and leaves the source in place.
// Only an Added or Updated outcome without a range request gets past the first checks. A requested
// range blocks deletion even when the whole file was taken in the end, because the test is on the
// request and not on the cut.
void delete_source(ScratchStore& store, const ScratchAddRequest& r, const ScratchAddOutcome& outcome,
                   const AddContext& ctx, ScratchAddCounts& counts) {
  const bool has_copy = outcome.kind == Kind::Added || outcome.kind == Kind::Updated || outcome.kind == Kind::Existing;
  if (r.range) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの削除を見送りました (範囲切り出しとは併用しない)",
                    {{"path", r.path}});
    return;
  }
  // Existing: the scratch copy may be older than the source, so the source
  // is the only up-to-date copy and stays.
  if (!has_copy || outcome.kind == Kind::Existing) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの削除を見送りました (スクラッチにコピーが無い結果)",
                    {{"path", r.path}, {"outcome", outcome.debug()}});
    return;
  }
  if (!ctx.guard) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの削除を見送りました (ライブラリの外かを確かめる窓口が無い)",
                    {{"path", r.path}});
    return;
  }
  const std::string id = std::to_string(outcome.id);
  // Deletion cannot be undone, so the copy is confirmed on disk immediately before the fence and
  // the delete.
  if (!copy_present(store, outcome.id)) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの削除を見送りました (スクラッチ側のコピーが見つからない)",
                    {{"id", id}, {"path", r.path}});
    return;
  }
  if (auto reason = source_delete_fence(r.path, ctx.os_temps, *ctx.guard)) {
    logging::record(logging::Level::Warn, kLog, "元ファイルの削除を見送りました (安全柵)",
                    {{"id", id}, {"path", r.path}, {"reason", *reason}});
    return;
  }
  if (auto deleted = delete_fenced_source(r.path, ctx.os_temps); !deleted) {
    logging::record(logging::Level::Warn, kLog, "元ファイルを削除できませんでした (一時フォルダに残ります)",
                    {{"id", id}, {"path", r.path}, {"error", deleted.error()}});
    return;
  }
  logging::record(logging::Level::Info, kLog, "スクラッチへコピー後に元ファイルを削除しました", {{"id", id}, {"path", r.path}});
  if (r.delete_source_dir) source_dir_delete_fence(r.path, ctx.os_temps, *ctx.guard);
  // Reached only after the delete succeeded, so refusals and failed deletes are not counted.
  add_saturating(counts.source_deleted);
}

// The same unchanged source listed twice in a batch puts its id once in added and once in
// existing. Capped is a flag and not a number, because the batch stops at the first one.
void count(ScratchAddCounts& counts, const ScratchAddOutcome& o) {
  switch (o.kind) {
    case Kind::Added: counts.added.push_back(o.id); break;
    case Kind::Updated: counts.updated.push_back(o.id); break;
    case Kind::Existing: counts.existing.push_back(o.id); break;
    case Kind::SkippedInLibrary: add_saturating(counts.skipped_in_library); break;
    case Kind::Failed: add_saturating(counts.failed); break;
    case Kind::FailedInUse: add_saturating(counts.failed_in_use); break;
    case Kind::Capped: counts.capped = true; break;
    case Kind::Aborted:
      counts.aborted = o.message;
      counts.aborted_kind = o.abort_kind;
      break;
  }
}

}  // namespace

// Turns the asked range into a cut or into the whole file. For a 5000 ms source, 1000-9000 gives
// the cut 1000-5000. 0-9000 covers everything, so there is neither cut nor fallback. 1000-1050 is
// under 100 ms, so there is no cut and fallback is set. fallback means that a real restriction was
// asked for and could not be honoured.
RangeDecision decide_range(const ExcerptRange& asked, std::optional<std::uint64_t> duration) {
  RangeDecision d;
  const bool ends_early = asked.end_ms.has_value();
  if (!duration) {
    // Without a length nothing can be clamped. A range of 0 with no end asks for the whole file
    // anyway, so it is not reported as a fallback.
    d.fallback = asked.start_ms != 0 || ends_early;
    return d;
  }
  const std::uint64_t len = *duration;
  const std::uint64_t s = std::min(asked.start_ms, len);
  std::uint64_t e = asked.end_ms ? std::min(*asked.end_ms, len) : len;
  std::optional<ClampedRange> cut;
  // Since e never exceeds len, passing this test means s equals the asked start and e - s cannot
  // wrap below zero. A start of 6000 in a 5000 ms source stops here.
  if (asked.start_ms < e) {
    if (e - s > kMaxExcerptMs) {
      // Set only for an open-ended request. An explicit end beyond the limit is shortened too, but
      // without the flag.
      d.too_long = !asked.end_ms.has_value();
      e = s + kMaxExcerptMs;
    }
    // A span equal to the whole file is no cut, so it keeps the plain source key. An open-ended
    // request from 0 still becomes a cut when the limit moved e below len.
    if (e - s >= 100 && (asked.start_ms != 0 || e < len)) cut = ClampedRange{s, e};
  }
  if (cut) {
    d.cut = cut;
    return d;
  }
  // The caller reads the cut's bounds whenever too_long is set, so the flag must not stay on
  // without a cut.
  d.too_long = false;
  d.fallback = asked.start_ms != 0 || (asked.end_ms && *asked.end_ms < len);
  return d;
}

Result<ScratchAddCounts, DbError> add_scratch_items(ScratchStore& store, const std::vector<ScratchAddRequest>& requests,
                                                    const AddContext& ctx) {
  ScratchAddCounts counts;
  if (requests.empty()) return counts;
  // Checked before the lock and any database work. The refusal comes back as a normal result with
  // aborted filled in, so callers have to look there and not only at the error.
  if (auto root = library_root_holding_scratch(store.root(), ctx.library_roots)) {
    counts.aborted = fmt::format(
        "スクラッチの保存先がライブラリ「{}」の中にあるため取り込めません (保存先はアプリのデータフォルダ、ライブラリの登録範囲を見直してください)",
        *root);
    counts.aborted_kind = ScratchAbortKind::Other;
    return counts;
  }
  // Held through the file copies as well, because RunState is only valid while no other holder of
  // this lock changes the table. register_scratch_item also expects it to be held.
  std::lock_guard mutation(store.mutation_lock());
  auto loaded = load_state(store);
  ORVANE_TRY(loaded);
  RunState& run = *loaded;

  for (std::size_t i = 0; i < requests.size(); ++i) {
    const ScratchAddRequest& r = requests[i];
    const fs::path path(r.path);
    // Failed is the starting value, so the early returns below that set nothing are counted as
    // failures.
    ScratchAddOutcome outcome = ScratchAddOutcome::of(Kind::Failed);
    bool fallback = false;
    // Inside this lambda a return ends only the work on this request; the fallback count, source
    // deletion and counting after it still run.
    [&] {
      struct stat st {};
      // stat follows links, so a symlink to a regular file is accepted.
      if (::stat(path.c_str(), &st) != 0) {
        logging::record(logging::Level::Warn, kLog, "スクラッチの元ファイルを読めません (スキップ)",
                        {{"path", r.path}, {"error", std::error_code(errno, std::generic_category()).message()}});
        return;
      }
      if (!S_ISREG(st.st_mode)) {
        logging::record(logging::Level::Warn, kLog, "スクラッチにファイル以外が指定されました (スキップ)", {{"path", r.path}});
        return;
      }
      const std::string source_text = canonical_path_text(path).value_or(r.path);
      std::optional<std::int64_t> mtime;
      // A promise has no usable time, so mtime stays empty and a later add under the same name is
      // compared by size alone.
      if (!r.identity_name && st.st_mtime >= 0) mtime = static_cast<std::int64_t>(st.st_mtime);
      const std::optional<std::int64_t> size = static_cast<std::int64_t>(st.st_size);
      // A promised file is recognised by its name instead of its path. The prefix keeps such keys
      // apart from keys made from absolute paths.
      std::string key = r.identity_name ? "promise:" + nfc_path_key(*r.identity_name) : nfc_path_key(source_text);

      std::optional<audio_core::AudioParseError> unread;
      if (const ProbeVerdict v = probe_scratch_source(path, &unread); v != ProbeVerdict::Accepted) {
        std::string reason = unread ? audio_core::parse_error_display(*unread) : std::string(probe_verdict_reason(v));
        logging::record(logging::Level::Warn, kLog, "スクラッチの元ファイルを音声として読めません (スキップ)",
                        {{"path", r.path}, {"reason", reason}});
        // The list of reasons is bounded, while the failed count still covers each refused file.
        if (counts.refused.size() < kRefusedSourcesKept) counts.refused.push_back({r.path, std::move(reason)});
        return;
      }
      std::optional<ClampedRange> cut;
      if (r.range) {
        const RangeDecision d = decide_range(*r.range, length_ms(path));
        cut = d.cut;
        // The clamped bounds go into the key, so different excerpts of one source are separate
        // items. For a 5000 ms file, requests for 1000-9000 and 1000-5000 both end in "#1000-5000"
        // and meet the same item.
        if (cut) key += fmt::format("#{}-{}", cut->start_ms, cut->end_ms);
        if (d.too_long) {
          // Said out loud: the caller asked for "from here on", not for ten minutes.
          logging::record(logging::Level::Warn, kLog, "範囲の終わりが無いため、開始から 10 分で切り出しました",
                          {{"path", r.path}, {"start_ms", std::to_string(cut->start_ms)},
                           {"end_ms", std::to_string(cut->end_ms)}});
          add_saturating(counts.range_capped);
        }
        if (d.fallback) {
          logging::record(logging::Level::Warn, kLog, "範囲指定が成立しないためファイル全体で取り込みます",
                          {{"path", r.path},
                           {"range", fmt::format("{}-{}", r.range->start_ms,
                                                 r.range->end_ms ? std::to_string(*r.range->end_ms) : "")}});
          fallback = true;
        }
      }
      // in_library holds positions in requests, so the vector must keep the order it had when the
      // context was built. Because the probe comes first, an unreadable library file counts as
      // failed and not as skipped.
      if (ctx.in_library.count(i)) {
        outcome = ScratchAddOutcome::of(Kind::SkippedInLibrary);
        return;
      }
      if (auto known = run.keys.find(key); known != run.keys.end()) {
        KnownSource& k = known->second;
        // Equal time and size are taken as unchanged content, and nothing is copied.
        if (k.mtime == mtime && k.size == size) {
          outcome = ScratchAddOutcome::of(Kind::Existing, k.id);
          return;
        }
        const std::string name = scratch_copy_name(cut, r.name, path, run.stamp);
        // The new copy is written before the old file is removed and before the row changes. If
        // copying fails, the row and the KnownSource entry stay as they were.
        if (auto copied = copy_into_scratch(store, k.id, path, name, cut); !copied) {
          outcome = copied.error();
          return;
        }
        // With an unchanged name the path is that of the copy just written, and removing it would
        // lose the new data.
        if (name != k.file_name) {
          if (auto old = scratch_copy_path(store.root(), k.id, k.file_name)) {
            std::error_code ec;
            if (!fs::remove(*old, ec) && ec && ec != std::errc::no_such_file_or_directory) {
              logging::record(logging::Level::Warn, kLog, "更新前のコピーを削除できませんでした (孤児掃除で回収します)",
                              {{"path", shown(*old)}, {"error", ec.message()}});
            }
          }
        }
        // A database failure here stops the batch, while a source that cannot be read costs only
        // its own request.
        if (auto up = update_item(store, k.id, name, mtime, size); !up) {
          logging::record(logging::Level::Warn, kLog, "スクラッチの更新に失敗 (残りの取り込みを中止)",
                          {{"id", std::to_string(k.id)}, {"error", up.error().first}});
          outcome = ScratchAddOutcome::aborted("スクラッチを更新できませんでした: " + up.error().first,
                                               up.error().second);
          return;
        }
        // Not fatal: update_item has already cleared the old format values, so the row holds
        // nothing stale from the previous copy.
        if (auto refreshed = refresh_scratch_item(store, k.id, name); !refreshed) {
          logging::record(logging::Level::Warn, kLog, "更新後のメタデータを読めませんでした (解析で埋め直します)",
                          {{"id", std::to_string(k.id)}, {"error", refreshed.error().display()}});
        }
        // Done only after the row was updated, so a repeat of this source later in the batch
        // compares as Existing.
        k.mtime = mtime;
        k.size = size;
        k.file_name = name;
        outcome = ScratchAddOutcome::of(Kind::Updated, k.id);
        return;
      }
      // Equivalent to count >= kMaxScratchItems. It comes after the lookup of known sources, so a
      // full store can still refresh items it already holds.
      if (run.count > kMaxScratchItems - 1) {
        outcome = ScratchAddOutcome::of(Kind::Capped);
        return;
      }
      RegisterArgs args;
      args.file_name = scratch_copy_name(cut, r.name, path, run.stamp);
      args.source_path_text = r.identity_name ? "" : source_text;
      args.source_key = key;
      args.source_mtime = mtime;
      args.source_size = size;
      args.source_app = r.source_app;
      args.sort_order = run.next_order;
      args.size_bytes = size.value_or(0);
      args.range = cut;
      auto registered = register_scratch_item(store, path, args);
      if (!registered) {
        outcome = registered.error();
        return;
      }
      // These three lines mirror the inserted row. Without them the cap would be overrun, sort
      // positions would repeat and a duplicate in the batch would be missed.
      ++run.count;
      ++run.next_order;
      run.keys[key] = KnownSource{*registered, mtime, size, args.file_name};
      outcome = ScratchAddOutcome::of(Kind::Added, *registered);
    }();
    // Counted only now because the outcome is needed: a request that failed, was capped or was
    // aborted took in no whole file in place of its range.
    if (fallback && (outcome.kind == Kind::Added || outcome.kind == Kind::Updated || outcome.kind == Kind::Existing ||
                     outcome.kind == Kind::SkippedInLibrary)) {
      add_saturating(counts.range_fallback);
    }
    if (r.delete_source) delete_source(store, r, outcome, ctx, counts);
    count(counts, outcome);
    // The remaining requests are not looked at and appear in none of the counts.
    if (outcome.kind == Kind::Capped || outcome.kind == Kind::Aborted) break;
  }
  return counts;
}

}  // namespace orvane::domain::scratch
