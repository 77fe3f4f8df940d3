// The presence marks, the checks that write them and the loop that runs the
// checks at start-up and every 15 seconds.
#include "scan/root_presence.h"

#include <algorithm>

#include "base/logging.h"
#include "database/db.h"
#include "database/libraries.h"
#include "database/own_folder.h"
#include "database/paths.h"
#include "database/root_resolver.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// Keeps the set of libraries whose root counts as missing and refreshes it by probing.
// collect_roots_for_probe takes a snapshot of the epoch and generations, reads the libraries,
// probes their roots and writes each answer back, unless the marks were touched by someone else
// meanwhile. run_presence_pass does one full check at start-up and narrower ones afterwards, and
// run_presence_loop repeats it on a wake or a timeout. Marks, epoch and generations share one
// lock, which is not held while a root is probed.
constexpr std::string_view kLog = "orvane::infra::root_presence";

struct LibraryRow {
  std::uint32_t id = 0;
  std::string uuid;
  std::string root_path;
  bool watch_enabled = false;
  std::string root_fs_id;  // empty: no identity stored yet
};

Result<std::vector<LibraryRow>, DbError> read_libraries(database::Db& db) {
  return dbw::with_core(db, [](Connection& c) -> Result<std::vector<LibraryRow>, DbError> {
    // COALESCE turns null columns into an empty text or 0, so the typed reads below do not meet a
    // null there.
    auto st = c.prepare(
        "SELECT id, uuid, COALESCE(root_path, ''), COALESCE(watch_enabled, 0) <> 0, "
        "COALESCE(root_fs_id, '') FROM libraries ORDER BY id");
    if (!st) return unexpected(DbError(st.error()));
    std::vector<LibraryRow> rows;
    for (;;) {
      auto step = st->step();
      if (!step) return unexpected(DbError(step.error()));
      if (!*step) break;
      auto id = st->get_i64(0);
      auto uuid = st->get_text(1);
      auto root = st->get_text(2);
      auto watched = st->get_bool(3);
      auto fs_id = st->get_text(4);
      if (!id) return unexpected(DbError(id.error()));
      if (!uuid) return unexpected(DbError(uuid.error()));
      if (!root) return unexpected(DbError(root.error()));
      if (!watched) return unexpected(DbError(watched.error()));
      if (!fs_id) return unexpected(DbError(fs_id.error()));
      // Rows without a root or with an id outside 32 bits are left out, so they are not probed,
      // and drop_marks_except later removes a mark such an id may have.
      if (root->empty() || *id < 0 || *id > static_cast<std::int64_t>(UINT32_MAX)) continue;
      rows.push_back({static_cast<std::uint32_t>(*id), std::move(*uuid), std::move(*root),
                      *watched, std::move(*fs_id)});
    }
    return rows;
  });
}

}  // namespace

// A root is present only if it resolves, the probe finds it and the folder there is the library's
// own. An empty mount point that exists but lies on another file system can thus still count as
// missing.
bool root_counts_missing(database::Db& db, RootProber& prober, const StoredRoot& stored,
                         const std::optional<std::string>& current_root) {
  if (!current_root || current_root->empty()) return true;
  ProbeAnswer answer = prober.probe(*current_root);
  if (answer.outcome != ProbeOutcome::Present) return true;
  const std::string expected = database::identity_at(*current_root, stored.root_path, stored.identity);
  // The sample of catalogued files is read inside the callback, so the database and the files are
  // touched only if is_own_folder asks for that proof.
  const bool own = database::is_own_folder(answer.identity.value_or(""), expected, [&] {
    auto sample = database::own_folder_sample(db, stored.uuid);
    if (!sample) {
      logging::record(logging::Level::Warn, kLog,
                      "ルートのファイルシステムが登録時と異なり、登録ファイルの一覧も読めません (見つからない扱い)",
                      {{"library_id", std::to_string(stored.id)}, {"error", sample.error().display()}});
      // With no sample there is no proof that the folder is the library's own, so it ends up
      // counted as missing.
      return false;
    }
    return prober.probe_files(*current_root, *sample) == ProbeOutcome::Present;
  });
  if (!own) {
    logging::record(logging::Level::Info, kLog,
                    "ルートのファイルシステムが登録時と異なります (未マウントの可能性、見つからない扱い)",
                    {{"library_id", std::to_string(stored.id)},
                     {"stored", stored.identity},
                     {"found", answer.identity.value_or("")}});
  }
  return !own;
}

namespace {

// Decides whether a check in the given mode probes this library; listed matters only in Listed
// mode and marked only in Watched mode.
bool covers(PresenceCheckMode mode, const std::set<std::uint32_t>& listed, const LibraryRow& row,
            bool marked) {
  switch (mode) {
    case PresenceCheckMode::All:
      return true;
    case PresenceCheckMode::Listed:
      return listed.count(row.id) > 0;
    case PresenceCheckMode::Watched:
      // Marked roots are checked too: a re-plugged drive loses its mark
      // without a restart, whatever its watching is set to.
      return row.watch_enabled || marked;
  }
  return false;
}

// Sorts ascending, in place. Up to 20 ids go through an insertion sort: 3,1,2 becomes 1,3,2 and
// then 1,2,3. Starting at index 1 leaves empty and single-element lists alone.
void sort_ids(std::vector<std::uint32_t>& ids) {
  if (ids.size() <= 20) {
    for (std::size_t i = 1; i < ids.size(); ++i) {
      for (std::size_t j = i; j > 0 && ids[j - 1] > ids[j]; --j) std::swap(ids[j - 1], ids[j]);
    }
  } else {
    std::sort(ids.begin(), ids.end());
  }
}

}  // namespace

// A null prober is replaced by a default one, so probing needs no null test; a null wake channel
// is kept and tested in wake_presence_loop.
RootPresence::RootPresence(std::shared_ptr<RootProber> prober,
                           std::shared_ptr<PresenceWakeChannel> wake)
    : prober_(prober ? std::move(prober) : std::make_shared<RootProber>()),
      wake_(std::move(wake)) {}

// Both values are copied under one lock, so they belong to the same moment and can be compared
// later without holding it.
RootPresence::Snapshot RootPresence::snapshot() {
  auto m = marks_.lock_ignoring_poison();
  return {m->epoch, m->generation};
}

// Writes without comparing a snapshot and returns whether the set changed. The generation moves on
// even when it did not, so a probe that began earlier cannot overwrite this answer.
bool RootPresence::set_presence_mark(std::uint32_t id, bool missing) {
  auto m = marks_.lock_ignoring_poison();
  const bool changed = missing ? m->missing.insert(id).second : m->missing.erase(id) > 0;
  ++m->counter;
  m->generation[id] = m->counter;
  return changed;
}

// Writes a probe's answer only if neither the epoch nor this id's generation has moved since the
// snapshot. If the snapshot saw generation 4 and set_presence_mark has since made it 7, the answer
// is Stale and the mark stays. The write itself does not advance the generation.
RecordAnswer RootPresence::record_probe_result(std::uint32_t id, bool missing,
                                               std::uint64_t epoch_seen,
                                               std::uint64_t generation_seen) {
  auto m = marks_.lock_ignoring_poison();
  auto gen = m->generation.find(id);
  // An id that has no generation entry yet counts as generation 0.
  const std::uint64_t current = gen == m->generation.end() ? 0 : gen->second;
  if (m->epoch != epoch_seen || current != generation_seen) return RecordAnswer::Stale;
  const bool changed = missing ? m->missing.insert(id).second : m->missing.erase(id) > 0;
  return changed ? RecordAnswer::Changed : RecordAnswer::Unchanged;
}

void RootPresence::clear_presence_mark(std::uint32_t id) {
  bool had = false;
  {
    auto m = marks_.lock_ignoring_poison();
    had = m->missing.erase(id) > 0;
    // Advanced even without a mark to remove, so a probe still running for the old registration
    // cannot put one back.
    ++m->counter;
    m->generation[id] = m->counter;
  }
  if (had) {
    logging::record(logging::Level::Info, kLog,
                    "ライブラリの削除 / 登録に合わせて存在確認の印を外しました",
                    {{"library_id", std::to_string(id)}});
  }
}

void RootPresence::clear_all_presence_marks() {
  bool had = false;
  {
    auto m = marks_.lock_ignoring_poison();
    had = !m->missing.empty();
    m->missing.clear();
    // One step of the epoch makes running probes stale for every id, including those without a
    // generation entry.
    ++m->epoch;
  }
  if (had) {
    logging::record(logging::Level::Info, kLog,
                    "データベースのクリアに合わせて存在確認の印を全部外しました");
  }
}

bool RootPresence::is_marked_missing(std::uint32_t id) {
  auto m = marks_.lock_ignoring_poison();
  return m->missing.count(id) > 0;
}

// Leaves epoch and generations alone: collect_roots_for_probe calls this after its snapshot and
// would otherwise make its own answers stale.
bool RootPresence::drop_marks_except(const std::set<std::uint32_t>& present_ids) {
  auto m = marks_.lock_ignoring_poison();
  return std::erase_if(m->missing, [&](std::uint32_t id) { return !present_ids.count(id); }) > 0;
}

// Storing a list, even an empty one, also records that the start-up check is done;
// run_presence_pass tests for that.
void RootPresence::store_startup_missing(std::vector<std::uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  auto s = startup_missing_.lock_ignoring_poison();
  *s = std::move(ids);
}

// No value means the start-up check has not finished; an empty list means it finished with nothing
// to report.
std::optional<std::vector<std::uint32_t>> RootPresence::startup_missing_libraries() {
  auto s = startup_missing_.lock_ignoring_poison();
  return *s;
}

void RootPresence::wake_presence_loop() {
  auto w = wake_.lock_ignoring_poison();
  if (*w) (void)(*w)->try_send(PresenceWake{});
}

std::optional<PresenceCheckResult> collect_roots_for_probe(database::Db& db,
                                                           RootPresence& presence,
                                                           PresenceCheckMode mode,
                                                           const std::set<std::uint32_t>& listed,
                                                           bool direct,
                                                           const PresenceProgress& progress) {
  // Taken before the rows are read. If it came later, a root changed between the two would be
  // probed at its old path and the answer accepted as current.
  const RootPresence::Snapshot seen = presence.snapshot();
  auto rows = read_libraries(db);
  if (!rows) {
    logging::record(logging::Level::Warn, kLog,
                    "ルートの存在確認: ライブラリ一覧を読めないため、この確認は行いません",
                    {{"error", rows.error().display()}});
    return std::nullopt;
  }
  PresenceCheckResult result;
  std::set<std::uint32_t> ids;
  for (const auto& r : *rows) ids.insert(r.id);
  // Compares with all rows read, whatever the mode, so marks of deleted libraries go even in a
  // check of a few listed ones.
  result.changed = presence.drop_marks_except(ids);

  for (const LibraryRow& row : *rows) {
    if (!covers(mode, listed, row, presence.is_marked_missing(row.id))) continue;
    const auto root = database::resolve_library_root(db.root_resolver(), row.uuid, row.root_path);
    const bool missing =
        root_counts_missing(db, presence.prober(), {row.id, row.uuid, row.root_path, row.root_fs_id}, root);
    if (progress) progress(row.id);
    RecordAnswer answer;
    // A direct check overrides: it skips the snapshot comparison and moves the generation on,
    // which makes other checks under way stale for this id.
    if (direct) {
      answer = presence.set_presence_mark(row.id, missing) ? RecordAnswer::Changed
                                                             : RecordAnswer::Unchanged;
    } else {
      answer = presence.record_probe_result(row.id, missing, seen.epoch,
                                            seen.generation_of(row.id));
    }
    if (answer == RecordAnswer::Stale) {
      logging::record(logging::Level::Info, kLog,
                      "確認の途中に利用者の操作が入ったため、このライブラリの確認結果は書きません",
                      {{"library_id", std::to_string(row.id)}});
      // The result follows the mark as the other action left it, not the probe's outdated answer.
      if (presence.is_marked_missing(row.id)) result.missing_ids.push_back(row.id);
      continue;
    }
    if (answer == RecordAnswer::Changed) {
      logging::record(logging::Level::Info, kLog, "ライブラリルートの存在状態が変わりました",
                      {{"library_id", std::to_string(row.id)},
                       {"missing", missing ? "true" : "false"}});
      result.changed = true;
    }
    if (missing) result.missing_ids.push_back(row.id);
  }
  sort_ids(result.missing_ids);
  return result;
}

// Marks the libraries whose root was reported as vanished, provided the stored root is still that
// path. The report may be older than a change of root, and the new root must not be marked for the
// loss of the old one.
void mark_vanished_roots(database::Db& db, RootPresence& presence,
                         const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  for (const auto& [id, vanished] : entries) {
    // Taken anew for each entry and before the root is read, so a change after the comparison
    // makes the write below stale.
    const RootPresence::Snapshot seen = presence.snapshot();
    auto current = database::library_root_by_id(db, id);
    // A read error is logged and falls through to the marking; only a root that is gone or
    // different skips it.
    if (!current) {
      logging::record(logging::Level::Warn, kLog,
                      "消失したルートの照合で登録ルートを読めません (⚠ は付けます)",
                      {{"library_id", std::to_string(id)}, {"error", current.error().display()}});
    } else if (!*current ||
               presence_path_key(**current) != presence_path_key(vanished)) {
      logging::record(logging::Level::Info, kLog,
                      "消失を検知した後にルートが変わった (付け替え / 削除) ため ⚠ を付けません",
                      {{"library_id", std::to_string(id)}});
      continue;
    }
    if (presence.record_probe_result(id, true, seen.epoch, seen.generation_of(id)) ==
        RecordAnswer::Changed) {
      logging::record(logging::Level::Info, kLog, "監視ルートの消失を存在確認の集合へ反映しました",
                      {{"library_id", std::to_string(id)}});
    }
  }
}

// Does one check. Until a start-up list is stored it covers all libraries, or none if the setting
// turns that off; later passes cover the watched and the already marked ones.
void run_presence_pass(PresenceHost& host) {
  database::Db* db = host.db();
  RootPresence* presence = host.presence();
  if (!db || !presence) return;
  if (presence->startup_missing_libraries()) {
    auto checked = collect_roots_for_probe(*db, *presence, PresenceCheckMode::Watched, {}, false);
    if (checked && checked->changed) host.notify_libraries_changed();
    return;
  }
  auto emit_checked = [&] {
    if (auto sent = host.emit_startup_checked(); !sent) {
      logging::record(logging::Level::Warn, kLog, "起動時のルート確認の完了通知の emit に失敗",
                      {{"error", sent.error()}});
    }
  };
  // In portable mode the setting is not even read and the check runs regardless.
  if (!host.portable() && !host.read_startup_root_check()) {
    logging::record(logging::Level::Info, kLog,
                    "起動時のライブラリの存在確認は設定で OFF です (実行中の watch ON の確認は続けます)");
    // The empty list marks the start-up check as done, so the next pass goes on to the watched
    // libraries.
    presence->store_startup_missing({});
    emit_checked();
    return;
  }
  auto checked = collect_roots_for_probe(*db, *presence, PresenceCheckMode::All, {}, false);
  // Nothing is stored or announced here, so the next pass finds no list and tries the full check
  // again.
  if (!checked) {
    logging::record(logging::Level::Warn, kLog,
                    "起動時のライブラリの存在確認ができませんでした (次の周期でやり直します)");
    return;
  }
  // Stored before the notices go out, so whoever reads the list in answer to them finds it filled.
  presence->store_startup_missing(checked->missing_ids);
  if (checked->changed) host.notify_libraries_changed();
  emit_checked();
}

// Runs until the channel is closed. The first pass waits for a wake; after that a wake or the end
// of the interval starts the next one.
void run_presence_loop(PresenceHost& host, PresenceWakeChannel& wake,
                       std::chrono::milliseconds interval) {
  if (!wake.receive()) return;
  for (;;) {
    // Empties the queue first, so five wakes sent in a row lead to one pass instead of five.
    while (wake.try_receive()) {
    }
    run_presence_pass(host);
    // Without a wake this is either a timeout, which goes round for the periodic pass, or a closed
    // channel, which ends the loop.
    if (wake.receive_for(interval)) continue;
    if (wake.is_closed()) return;
  }
}

}  // namespace orvane::infra::scan
