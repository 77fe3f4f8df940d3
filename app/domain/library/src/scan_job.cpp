// The scan job that the scan queue's worker runs for each request.
#include "domain_library/scan_job.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/fair_gate.h"
#include "base/logging.h"
#include "database/catalogue_attempts.h"
#include "database/db.h"
#include "database/files.h"
#include "database/full_scan.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "domain_library/scan_marker.h"
#include "scan/file_pass.h"
#include "scan/folder_identities.h"
#include "scan/folder_walk.h"
#include "scan/library_mutation.h"
#include "scan/library_scan.h"
#include "scan/library_sync.h"
#include "scan/scan_coordinator.h"

namespace orvane::domain::library {
namespace {

namespace dbs = infra::database;
namespace scan = infra::scan;
using logging::Level;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kScanLog = "orvane::scan";
constexpr std::string_view kCommandLog = "orvane::commands::library";

std::string id_text(std::uint32_t id) { return std::to_string(id); }

std::string already_scanning_text(std::uint32_t id) {
  return "library " + id_text(id) + " is already being scanned (or DB clear in progress)";
}

// How steps 5 to 14 ended.
struct Outcome {
  enum class Kind { Success, Cancelled, Failed, FullScanState } kind = Kind::Success;
  std::string error;
  std::uint32_t held_removals = 0;  // see ScanProgress
  std::uint32_t registered_files = 0;
  static Outcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static Outcome cancelled() { return {Kind::Cancelled, {}}; }
};

Outcome from_sync_error(const scan::LibrarySyncError& e) {
  if (e.kind == scan::LibrarySyncErrorKind::Cancelled) return Outcome::cancelled();
  Outcome failed = Outcome::failed(e.message);
  // Removals a confirmation would carry out: the window asks with their count.
  if (e.kind == scan::LibrarySyncErrorKind::MassRemoval && !e.foreign_root) {
    failed.held_removals = e.leaving;
    failed.registered_files = e.registered;
  }
  return failed;
}

// What the scanning steps leave for the steps after them.
struct Scanned {
  std::string uuid;
  std::uint32_t file_count = 0;  // files in the library after the scan
  std::uint32_t analyzed = 0;
  std::uint32_t invalid_name_count = 0;  // audio files left out: names not UTF-8
  std::vector<std::string> invalid_names;
  std::uint32_t refused_count = 0;  // audio files the readers refused
  std::vector<std::pair<std::string, std::string>> refused;
};

// How many of the left-out names (and of the refused files) the final record
// shows; the log names more.
constexpr std::size_t kInvalidNamesShown = 5;

class Job {
 public:
  Job(ScanJobHost& host, ScanJob& job) : host_(host), job_(job), id_(job.library_id) {}

  void run();

 private:
  void autotag_ucs(std::vector<std::int64_t> ids);
  void send(ScanProgress p) { scan_progress_payload(job_.progress, std::move(p)); }
  void send_phase(ScanPhase phase) { send(phase_record(id_, phase)); }
  void send_error(std::string text, std::uint32_t held_removals = 0, std::uint32_t registered_files = 0) {
    auto p = phase_record(id_, ScanPhase::Error);
    p.error = std::move(text);
    p.held_removals = held_removals;
    p.registered_files = registered_files;
    send(std::move(p));
  }
  void send_counts(ScanPhase phase, std::uint64_t processed, std::uint64_t total,
                   std::optional<std::string> file = std::nullopt) {
    auto p = phase_record(id_, phase);
    p.processed = processed;
    p.total = total;
    p.current_file = std::move(file);
    send(std::move(p));
  }
  bool cancel_requested() { return host_.coordinator->is_scan_cancel_requested(id_); }
  void end_unrun(bool cancelled_outcome, const std::string& refusal);
  Outcome scan_steps(Scanned& out);
  // The steps with no catalogue waited for where it is met (run() waits).
  Outcome steps_not_waiting(Scanned& out) {
    dbs::CataloguesNotWaitedFor not_waited;
    return scan_steps(out);
  }
  void close_generation(Outcome& outcome, const std::string& uuid);
  Result<void, std::string> update_index(const std::string& uuid);
  void after_success(const Scanned& scanned);

  ScanJobHost& host_;
  ScanJob& job_;
  const std::uint32_t id_;
  const Clock::time_point started_ = Clock::now();
  std::string name_;
};

// A job that ends before it scanned: the generation a full-scan request may
// have left open is closed, and the request ends.
void Job::end_unrun(bool cancelled_outcome, const std::string& refusal) {
  auto finished = finish_unrun_scan(*host_.db, id_);
  if (!finished) return send_error(finished.error());
  if (cancelled_outcome) return send_phase(ScanPhase::Cancelled);
  send_error(refusal);
}

Outcome Job::scan_steps(Scanned& out) {
  auto uuid = dbs::require_library_uuid(*host_.db, id_);
  if (!uuid) {
    if (uuid.error().not_found()) return Outcome::failed("library " + id_text(id_) + " not found");
    return Outcome::failed(uuid.error().display());
  }
  out.uuid = *uuid;
  if (job_.owes_pending_mark) {
    auto marked = dbs::set_scan_pending(*host_.db, *uuid, job_.new_registration, job_.full_scan, job_.ucs_autotag);
    if (!marked) return Outcome::failed(marked.error().display());
    job_.owes_pending_mark = false;
  }
  auto root_text = dbs::library_root_by_id(*host_.db, id_);
  if (!root_text) return Outcome::failed(root_text.error().display());
  if (!*root_text) return Outcome::failed("library " + id_text(id_) + " not found");
  if ((*root_text)->empty()) {
    return Outcome::failed(dbs::LibraryError(dbs::InvalidRoot{scan::kRootNotResolvedText}).display());
  }
  const std::filesystem::path root = **root_text;

  send_counts(ScanPhase::Scanning, 0, 0);
  scan::FolderWalk walk = scan::walk_library_root(root);
  if (!walk.complete()) {
    return Outcome::failed(
        dbs::LibraryError(dbs::EnumerationIncomplete{walk.error_count, walk.root_unreadable}).display());
  }
  if (cancel_requested()) return Outcome::cancelled();
  out.invalid_name_count = walk.invalid_name_count;
  out.invalid_names.assign(walk.invalid_names.begin(),
                           walk.invalid_names.begin() +
                               static_cast<std::ptrdiff_t>(std::min(walk.invalid_names.size(), kInvalidNamesShown)));
  const std::uint64_t found = walk.files.size();
  // Found, none stored yet: the count rises as the new files are stored.
  send_counts(ScanPhase::Scanning, 0, found);

  std::vector<std::pair<std::string, std::uint64_t>> lines;
  lines.reserve(walk.files.size());
  for (const auto& f : walk.files) lines.emplace_back(f.relative_path, f.size_bytes);
  const std::string fingerprint = scan::content_fingerprint(std::move(lines));

  scan::ScanOptions options;
  options.cancelled = [this] { return cancel_requested(); };
  options.progress = [this](std::uint32_t processed, std::uint32_t total) {
    send_counts(ScanPhase::Scanning, processed, total);
  };
  // The files already catalogued count as done, so a scan taken up again
  // after an interrupted one goes on from where it was cut off.
  options.add_progress = [this, found](std::uint32_t stored, std::uint32_t adding, const std::string& file) {
    send_counts(ScanPhase::Scanning, found - std::min<std::uint64_t>(adding, found) + stored, found,
                file.empty() ? std::nullopt : std::optional<std::string>(file));
  };
  options.full_scan_mode = !job_.full_scan ? 0 : job_.resume_full ? 2 : 1;
  // The window's rescan, once the user answered its question, is the
  // confirmation for the library's own folder.
  options.confirm_in_same_folder = job_.confirm_removals;
  auto summary = scan::scan_library(*host_.db, id_, out.uuid, root, std::move(walk.files),
                                    now_unix_secs(), *host_.write_gate, options);
  if (!summary) return from_sync_error(summary.error());
  // What was registered: the files the readers refused are not in the library.
  out.file_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      found > summary->skipped ? found - summary->skipped : 0, UINT32_MAX));
  out.refused_count = summary->skipped;
  for (std::size_t i = 0; i < summary->refused.size() && i < kInvalidNamesShown; ++i) {
    out.refused.emplace_back(summary->refused[i].relative_path, summary->refused[i].reason);
  }
  scan::save_folder_identities(*host_.db, id_, out.uuid, walk.folders);
  if (auto stored = dbs::set_content_fingerprint(*host_.db, fingerprint, id_); !stored) {
    return Outcome::failed(stored.error().display());
  }
  // The file pass takes the gate per batch: a second shared hold on this
  // thread would wait behind a waiting writer for ever.
  summary->gate.reset();
  const std::vector<std::uint32_t> written = std::move(summary->written_ids);

  auto pending = scan::list_unanalyzed_files(*host_.db, out.uuid, job_.full_scan);
  if (!pending) return Outcome::failed(pending.error().display());
  const std::uint32_t to_analyze = static_cast<std::uint32_t>(std::min<std::size_t>(pending->size(), UINT32_MAX));
  logging::record(Level::Info, kScanLog,
                  "差分同期完了 (レジューム: 解析済 " +
                      id_text(out.file_count > to_analyze ? out.file_count - to_analyze : 0) +
                      " 件をスキップ、残り " + id_text(to_analyze) + " 件を解析)",
                  {{"library_id", id_text(id_)}, {"library_name", name_},
                   {"total", id_text(summary->scanned)}, {"reused", id_text(summary->unchanged)},
                   {"inserted", id_text(summary->added)}, {"changed", id_text(summary->updated)},
                   {"removed", id_text(summary->removed)}, {"to_analyze", id_text(to_analyze)}});

  scan::FilePassOptions pass;
  pass.cancelled = options.cancelled;
  pass.progress = [this](std::uint32_t processed, std::uint32_t total, const std::string& file) {
    send_counts(ScanPhase::Analyzing, processed, total,
                file.empty() ? std::nullopt : std::optional<std::string>(file));
  };
  auto passed = scan::scan_files_pass(*host_.db, out.uuid, root, *pending, id_, *host_.write_gate, pass);
  if (!passed) return from_sync_error(passed.error());
  out.analyzed = passed->written;
  const auto total_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  logging::record(Level::Info, kScanLog, "library の scan 完了 (解析統計、Pass A = メタのみ)",
                  {{"library_id", id_text(id_)}, {"library_name", name_},
                   {"file_count", id_text(out.file_count)}, {"analyzed", id_text(out.analyzed)},
                   {"total_ms", std::to_string(total_ms)},
                   {"avg_ms", std::to_string(total_ms / std::max<std::int64_t>(out.file_count, 1))},
                   {"header_total_ms", std::to_string(static_cast<std::int64_t>(passed->header_ms_total))},
                   {"analyze_chunks", id_text(passed->batches)}});
  if (job_.ucs_autotag) {
    // New files are stored analysed and never wait for the pass: the files
    // written by the scan and those the pass read are tagged alike.
    std::vector<std::int64_t> ids(written.begin(), written.end());
    for (const auto& f : *pending) ids.push_back(f.id);
    // A first registration tags every sound it lists: one cut short and
    // taken up again found those the first run stored already there.
    if (job_.new_registration) {
      if (auto all = dbs::list_library_file_ids(*host_.db, out.uuid)) ids.insert(ids.end(), all->begin(), all->end());
    }
    autotag_ucs(std::move(ids));
  }
  return {};
}

namespace {

// The coordinator as the catalogue's auto-tagging asks it whether to stop.
class CoordinatorAccess final : public dbs::ScanCoordinatorAccess {
 public:
  explicit CoordinatorAccess(scan::ScanCoordinator& c) : c_(c) {}
  bool is_scanning(std::uint32_t library_id) override { return c_.is_library_scan_busy(library_id); }
  std::uint64_t scan_epoch(std::uint32_t library_id) override { return c_.library_scan_count(library_id); }
  bool cancel_requested(std::uint32_t library_id) override { return c_.is_scan_cancel_requested(library_id); }

 private:
  scan::ScanCoordinator& c_;
};

}  // namespace

// Files the scan just read get their UCS category tags when the request asked
// for it. A failure is logged and the scan goes on as if nothing changed.
void Job::autotag_ucs(std::vector<std::int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) return;
  CoordinatorAccess access(*host_.coordinator);
  SharedGateGuard hold(*host_.write_gate);
  auto tagged = dbs::apply_scan_ucs_autotag(*host_.db, id_, ids, access);
  if (!tagged) {
    logging::record(Level::Warn, "orvane::commands::library",
                    "scan 内 UCS 自動タグ付けに失敗 (library " + id_text(id_) + ")",
                    {{"error", tagged.error().display()}});
  }
}

// A generation left open would make the next full scan resume it; when it
// cannot be closed the marker stays, so the next start tries again.
void Job::close_generation(Outcome& outcome, const std::string& uuid) {
  if (uuid.empty()) return;
  const bool completed = job_.full_scan && outcome.kind == Outcome::Kind::Success;
  auto closed = dbs::commit_full_scan_generation(*host_.db, uuid, completed);
  if (closed) return;
  logging::record(Level::Warn, kScanLog,
                  "フルスキャン世代の終端処理に失敗 (未完了マーカーを残して次回起動で再試行)",
                  {{"library_id", id_text(id_)}, {"completed_full", completed ? "true" : "false"},
                   {"error", closed.error().display()}});
  outcome = {Outcome::Kind::FullScanState,
             dbs::LibraryError(dbs::FullGeneration{closed.error()}).display()};
}

Result<void, std::string> Job::update_index(const std::string& uuid) {
  return update_library_index(*host_.index, id_, uuid);
}

}  // namespace

Result<void, std::string> update_library_index(ScanIndexPort& index, std::uint32_t library_id,
                                               const std::string& uuid) {
  auto incremental = index.save_library_incremental(library_id, uuid);
  Result<void, std::string> applied = incremental ? Result<void, std::string>() : unexpected(incremental.error());
  if (incremental && *incremental) applied = index.compose_and_swap();
  if (applied) return {};
  logging::record(Level::Info, kCommandLog, "scan 後の増分反映不成立 → 全量 save+compose へフォールバック",
                  {{"error", applied.error()}});
  auto saved = index.save_all_libraries();
  applied = saved ? index.compose_and_swap() : saved;
  if (applied) return {};
  logging::record(Level::Warn, kCommandLog, "scan 後の save+compose 失敗、full rebuild にフォールバック",
                  {{"error", applied.error()}});
  if (auto rebuilt = index.rebuild_and_swap(); !rebuilt) return rebuilt;
  if (auto resaved = index.save_all_libraries(); !resaved) {
    logging::record(Level::Warn, kCommandLog, "フォールバック後の per-library save 失敗",
                    {{"error", resaved.error()}});
  }
  return {};
}

namespace {

void Job::after_success(const Scanned& scanned) {
  auto pruned = dbs::prune_audio_features(*host_.db, scanned.uuid);
  if (!pruned) {
    logging::record(Level::Warn, "orvane::similarity", "孤児埋め込みの GC に失敗",
                    {{"library_id", id_text(id_)}, {"error", pruned.error().display()}});
  } else if (*pruned > 0) {
    logging::record(Level::Info, "orvane::similarity", "孤児埋め込みを GC (scan 完了時)",
                    {{"library_id", id_text(id_)}, {"deleted", std::to_string(*pruned)}});
  }
  host_.coordinator->release_library_scan(id_);
  // Released first: the analysis leaves a library alone while it is claimed.
  if (host_.refresh_pending_counts) host_.refresh_pending_counts(id_, scanned.uuid);
  if (host_.wake_analysis) host_.wake_analysis();
  auto watched = dbs::library_watch_enabled(*host_.db, id_);
  if (watched && *watched && host_.refresh_watch) host_.refresh_watch(id_);
}

void Job::run() {
  auto exists = dbs::library_id_exists(*host_.db, id_);
  if (!exists || !*exists) return send_phase(ScanPhase::Cancelled);
  if (auto root = dbs::load_libraries_by_ids(*host_.db, {id_}); root && root->count(id_)) {
    name_ = root->at(id_).display_name;
    logging::record(Level::Info, kScanLog, "スキャン開始",
                    {{"library_id", id_text(id_)}, {"library_name", name_},
                     {"root", root->at(id_).root_path},
                     {"new_registration", job_.new_registration ? "true" : "false"},
                     {"ucs_autotag", job_.ucs_autotag ? "true" : "false"},
                     {"full_scan", job_.full_scan ? "true" : "false"}});
  }
  if (!host_.coordinator->claim_library_scan(id_)) {
    return end_unrun(host_.coordinator->is_clearing(), already_scanning_text(id_));
  }
  bool cancelled_early = false;
  {
    auto state = host_.queue->lock();
    cancelled_early = state->cancel_running;
    state->cancel_running = false;
  }
  if (cancelled_early) {
    end_unrun(true, {});
    host_.coordinator->release_library_scan(id_);
    return;
  }

  Scanned scanned;
  Outcome outcome = steps_not_waiting(scanned);
  // A catalogue another program holds: what was stored stays, the scan waits
  // for the file holding nothing, then takes up again where it was cut off.
  while (outcome.kind == Outcome::Kind::Failed) {
    const auto held = dbs::held_catalogue_in(outcome.error);
    if (!held) break;
    logging::record(Level::Warn, kScanLog, "scan: カタログが他のプログラムに保持中 → 解放を待って再開",
                    {{"library_id", id_text(id_)}, {"file", *held}});
    const auto meta = host_.db->data_dir() / *held;
    while (!cancel_requested() && !dbs::wait_for_catalogue(meta, std::chrono::seconds(1))) {
    }
    if (cancel_requested()) {
      outcome = Outcome::cancelled();
      break;
    }
    scanned = Scanned{};
    outcome = steps_not_waiting(scanned);
  }
  close_generation(outcome, scanned.uuid);
  if (outcome.kind != Outcome::Kind::Success) {
    if (outcome.kind != Outcome::Kind::FullScanState && !scanned.uuid.empty()) {
      clear_scan_pending(*host_.db, scanned.uuid);
    }
    if (outcome.kind == Outcome::Kind::Cancelled) {
      send_phase(ScanPhase::Cancelled);
      // The catalogue may be half synchronised: the library is synchronised
      // again later, unless it was a first scan the user abandoned.
      if (!job_.new_registration && host_.resyncs) {
        host_.resyncs->insert(id_);
        if (host_.kick_resyncs) host_.kick_resyncs();
      }
    } else {
      send_error(outcome.error, outcome.held_removals, outcome.registered_files);
    }
    host_.coordinator->release_library_scan(id_);
    return;
  }

  send_counts(ScanPhase::Rebuilding, scanned.analyzed, scanned.file_count);
  if (host_.index) {
    if (auto updated = update_index(scanned.uuid); !updated) {
      clear_scan_pending(*host_.db, scanned.uuid);
      send_error("検索インデックス再構築に失敗: " + updated.error());
      host_.coordinator->release_library_scan(id_);
      return;
    }
  }
  if (host_.data_changed) {
    // A rescan may have taken files away, and their places in collections,
    // checks and play history with them; a first scan with auto-tagging made tags.
    std::vector<std::string> domains{"libraries", "tags"};
    if (!job_.new_registration) domains.insert(domains.end(), {"collections", "check", "history"});
    host_.data_changed(domains);
  }
  auto done = phase_record(id_, ScanPhase::Done);
  done.processed = scanned.analyzed;
  done.total = scanned.file_count;
  done.invalid_name_count = scanned.invalid_name_count;
  done.invalid_names = scanned.invalid_names;
  done.refused_count = scanned.refused_count;
  done.refused = scanned.refused;
  send(std::move(done));
  clear_scan_pending(*host_.db, scanned.uuid);
  after_success(scanned);
}

}  // namespace

Result<void, std::string> finish_unrun_scan(dbs::Db& db, std::uint32_t library_id) {
  auto uuid = dbs::require_library_uuid(db, library_id);
  if (!uuid) return {};
  auto closed = dbs::commit_full_scan_generation(db, *uuid, false);
  if (!closed) {
    logging::record(Level::Warn, kScanLog, "実行しなかったスキャンの後始末に失敗 (未完了マーカーを残す)",
                    {{"library_id", id_text(library_id)}, {"error", closed.error().display()}});
    return unexpected(dbs::LibraryError(dbs::FullGeneration{closed.error()}).display());
  }
  clear_scan_pending(db, *uuid);
  return {};
}

void run_scan_job(ScanJobHost& host, ScanJob& job) {
  try {
    Job(host, job).run();
  } catch (const std::exception& e) {
    // A stopped thread must still end the request, and leave the library free.
    scan_progress_payload(job.progress, [&] {
      auto p = phase_record(job.library_id, ScanPhase::Error);
      p.error = e.what();
      return p;
    }());
    host.coordinator->release_library_scan(job.library_id);
    logging::record(Level::Error, kScanLog, "スキャンジョブが例外で停止しました",
                    {{"library_id", id_text(job.library_id)}, {"error", e.what()}});
  }
}

}  // namespace orvane::domain::library
