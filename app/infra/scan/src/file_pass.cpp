/*
 * Parses the headers and tags of pending files on a shared probe pool and writes the outcome to
 * the library's database batch by batch. scan_files_pass leads: parse_chunk fills one batch of
 * ParsedFile through parse_files, the calling thread turns them into ScanWriteItems in file order,
 * and its flush step hands them to write_scan_result under the write gate while the next batch is
 * already being parsed. Written files are then stamped with the open full-scan generation in a
 * transaction of its own. Workers never touch the database or the log; they leave results and
 * failure texts in slots that the calling thread reads afterwards.
 */
#include "scan/file_pass.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "audio_core/sound_length.h"
#include "file_parse.h"
#include "audio_core/audio_error.h"
#include "audio_core/cut_off.h"
#include "audio_core/probe.h"
#include "audio_core/probe_pool.h"
#include "base/clock.h"
#include "base/logging.h"
#include "database/db.h"
#include "database/full_scan.h"
#include "database/paths.h"
#include "database/ucs_catalog.h"
#include "scan/library_scan.h"
#include "store_error.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

constexpr std::string_view kPerFileLog = "orvane::scan";

// Has no fields and a const lookup, so one instance can serve every worker. A miss gives nothing
// rather than an empty category.
class EmbeddedUcs final : public UcsCatalogue {
 public:
  std::optional<UcsCategory> find(std::string_view lower) const override {
    auto hit = database::embedded_ucs_catalog().entry_by_catid(lower);
    if (!hit) return std::nullopt;
    return UcsCategory{hit->first, hit->second};
  }
};

std::int64_t duration_ms_of(double seconds) { return audio_core::whole_ms_of_seconds(seconds); }

// An absent value stays absent instead of becoming 0, which would read as a real position.
std::optional<std::int64_t> opt(std::optional<std::uint64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}
std::optional<std::int64_t> opt32(std::optional<std::uint32_t> v) {
  if (!v) return std::nullopt;
  return static_cast<std::int64_t>(*v);
}

// The statement is reset before the outcome is looked at, so a failed one is also left ready for
// its next use.
Result<void, DbError> exec(database::Statement& st) {
  auto r = st.execute();
  st.reset();
  if (!r) return unexpected(DbError(r.error()));
  return {};
}

}  // namespace

const UcsCatalogue& embedded_ucs_lookup() {
  // The catalogue is read on the first caller's thread, not by the first
  // lookup of a probe worker, which may not log a failure to read it.
  static const EmbeddedUcs lookup = [] {
    (void)database::embedded_ucs_catalog();
    // The result is thrown away above because only the loading matters. A function-local static is
    // initialised once, and threads that arrive meanwhile wait for it, so whoever gets the
    // reference finds the loading already attempted.
    return EmbeddedUcs();
  }();
  return lookup;
}

FileFormatUpdate build_file_update(const audio_core::AudioFileInfo& info, const UcsFields& ucs) {
  FileFormatUpdate u;
  u.format_type = info.format_type;
  u.sample_rate = info.sample_rate;
  u.bit_depth = info.bit_depth;
  u.channels = info.channels;
  u.bit_rate = opt32(info.bit_rate);
  u.encoding = info.encoding;
  u.duration_ms = duration_ms_of(info.duration);
  u.total_samples = static_cast<std::int64_t>(info.total_samples);
  u.data_offset = static_cast<std::int64_t>(info.data_offset);
  // Loop points are kept as a pair: a file with a start of 1000 but no end gets neither, so a row
  // never holds half a loop.
  if (info.loop_start && info.loop_end) {
    u.loop_start_sample = opt(info.loop_start);
    u.loop_end_sample = opt(info.loop_end);
  }
  u.channel_mask = opt32(info.channel_mask);
  if (info.metadata) {
    u.rows = audio_core::metadata_to_rows(*info.metadata);
  }
  // Appended after the tag rows on purpose: write_scan_result inserts in this order with OR
  // REPLACE, so on a key clash the later, derived value is the one that stays.
  if (ucs.ucs) u.rows.emplace_back("ucs", *ucs.ucs);
  if (ucs.description) u.rows.emplace_back("description", *ucs.description);
  return u;
}

// Writes the items in one library transaction and returns how many were readable. An error returns
// before the commit, so a batch is not stored in part. The ids are collected along the way because
// the stamps go to another database and can only follow once this transaction is done.
Result<std::uint32_t, StoreError> write_scan_result(database::Db& db, const std::string& uuid,
                                                    std::int64_t analyzed_at,
                                                    const std::vector<ScanWriteItem>& items) {
  std::vector<std::uint32_t> written_ids;
  auto written = dbw::with_library_mut_existing(db, uuid, [&](Connection& c) -> Result<std::uint32_t, DbError> {
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    auto update = c.prepare(
        "UPDATE lib.files SET format_type = ?1, sample_rate = ?2, bit_depth = ?3, channels = ?4, "
        "bit_rate = ?5, encoding = ?6, duration_ms = ?7, total_samples = ?8, data_offset = ?9, "
        "loop_start_sample = ?10, loop_end_sample = ?11, channel_mask = ?12, analyzed_at = ?13 "
        "WHERE id = ?14");
    // The file's old metadata rows go first; inserting alone would leave behind a tag that has
    // since been removed from the file.
    auto del = c.prepare("DELETE FROM lib.file_metadata WHERE file_id = ?1");
    auto ins = c.prepare("INSERT OR REPLACE INTO lib.file_metadata (file_id, key, value) VALUES (?1, ?2, ?3)");
    if (!update) return unexpected(DbError(update.error()));
    if (!del) return unexpected(DbError(del.error()));
    if (!ins) return unexpected(DbError(ins.error()));
    std::uint32_t count = 0;
    for (const auto& item : items) {
      // An item that could not be parsed is passed over before the UPDATE and the DELETE, so its
      // earlier values, metadata rows and analyzed_at stay as they are, and it gets no stamp.
      if (!item.info) continue;
      const FileFormatUpdate u = build_file_update(*item.info, item.ucs);
      const auto id = static_cast<std::int64_t>(item.file_id);
      bind_format_values(*update, 1, u);
      (void)update->bind(13, analyzed_at);
      (void)update->bind(14, id);
      if (auto r = exec(*update); !r) return unexpected(r.error());
      (void)del->bind(1, id);
      if (auto r = exec(*del); !r) return unexpected(r.error());
      for (const auto& [k, v] : u.rows) {
        (void)ins->bind(1, id);
        (void)ins->bind(2, std::string_view(k));
        (void)ins->bind(3, std::string_view(v));
        if (auto r = exec(*ins); !r) return unexpected(r.error());
      }
      if (count != std::numeric_limits<std::uint32_t>::max()) ++count;
      written_ids.push_back(item.file_id);
    }
    if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
    return count;
  });
  if (!written) return unexpected(to_store(written.error()));
  if (*written == 0) return *written;
  // Runs after the library commit, so a stamp never stands for values that were not stored. If
  // stamping fails, the caller gets an error although the library rows are already committed.
  auto stamped = stamp_full_scan_generation(db, uuid, written_ids);
  if (!stamped) return unexpected(to_store(stamped.error()));
  return *written;
}

// Takes the paths over by moving them out of the database's list, and narrows the ids to the 32
// bits used by the rest of the pass.
Result<std::vector<PendingFile>, database::LibraryError> list_unanalyzed_files(
    database::Db& db, const std::string& uuid, bool full_mode) {
  auto listed = database::list_unanalyzed_files(db, uuid, full_mode);
  if (!listed) return unexpected(std::move(listed).error());
  std::vector<PendingFile> pending;
  pending.reserve(listed->size());
  for (auto& f : *listed) pending.push_back({static_cast<std::uint32_t>(f.id), std::move(f.relative_path)});
  return pending;
}

// The order here must match the column order of the statement. With first = 1 the values fill ?1
// to ?12, which is why write_scan_result binds analyzed_at to ?13 and the id to ?14; a thirteenth
// value would shift both.
void bind_format_values(database::Statement& st, int first, const FileFormatUpdate& u) {
  (void)st.bind(first, std::string_view(u.format_type));
  (void)st.bind(first + 1, u.sample_rate);
  (void)st.bind(first + 2, u.bit_depth);
  (void)st.bind(first + 3, u.channels);
  (void)st.bind(first + 4, u.bit_rate);
  (void)st.bind(first + 5, std::string_view(u.encoding));
  (void)st.bind(first + 6, u.duration_ms);
  (void)st.bind(first + 7, u.total_samples);
  (void)st.bind(first + 8, u.data_offset);
  (void)st.bind(first + 9, u.loop_start_sample);
  (void)st.bind(first + 10, u.loop_end_sample);
  (void)st.bind(first + 11, u.channel_mask);
}

Result<void, DbError> stamp_full_scan_generation(database::Db& db, const std::string& uuid,
                                                 const std::vector<std::uint32_t>& ids) {
  if (ids.empty()) return {};
  return dbw::with_core_mut(db, [&](Connection& c) -> Result<void, DbError> {
    auto gen_st = c.prepare_cached("SELECT full_gen FROM library_full_scan WHERE library_uuid = ?1");
    if (!gen_st) return unexpected(DbError(gen_st.error()));
    (void)gen_st->bind(1, std::string_view(uuid));
    auto row = gen_st->step();
    if (!row) return unexpected(DbError(row.error()));
    // A library without a row has no generation to stamp. The cached statement is reset on this
    // path too, since it outlives the call.
    if (!*row) {
      gen_st->reset();
      return {};
    }
    // The column is read before the reset, because the reset ends the row it belongs to.
    auto gen = gen_st->get_i64(0);
    gen_st->reset();
    if (!gen) return unexpected(DbError(gen.error()));
    // Generation 0 counts as no open full scan, so no transaction is started for it.
    if (*gen == 0) return {};
    auto tx = c.begin();
    if (!tx) return unexpected(DbError(tx.error()));
    // The EXISTS test makes the SELECT yield no row for a library that is no longer listed, so no
    // orphan stamps appear. A file stamped before has only its meta_gen replaced. SQLite also
    // needs a WHERE here to tell the upsert's ON CONFLICT from a join's ON.
    auto st = c.prepare_cached(
        "INSERT INTO file_scan_gens (library_uuid, file_id, meta_gen) SELECT ?1, ?2, ?3 "
        "WHERE EXISTS (SELECT 1 FROM libraries WHERE uuid = ?1) "
        "ON CONFLICT(library_uuid, file_id) DO UPDATE SET meta_gen = excluded.meta_gen");
    if (!st) return unexpected(DbError(st.error()));
    for (std::uint32_t id : ids) {
      (void)st->bind(1, std::string_view(uuid));
      (void)st->bind(2, static_cast<std::int64_t>(id));
      (void)st->bind(3, *gen);
      // Leaving here skips the commit, so the ids are stamped together or not at all.
      if (auto r = exec(*st); !r) return r;
    }
    if (auto done = tx->commit(); !done) return unexpected(DbError(done.error()));
    return {};
  });
}

ParsedFile parse_file(const std::filesystem::path& path, std::string_view relative_path,
                      const UcsCatalogue& catalogue, std::string& failure) {
  ParsedFile out;
  const auto t0 = std::chrono::steady_clock::now();
  auto parsed = audio_core::parse_audio_file(path);
  // Measures the header parse alone; deriving the UCS fields below is not part of header_ms.
  out.header_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  failure.clear();
  // A file that parses but holds too little audio is treated like a parse error: info stays empty
  // and the reason is reported, so later steps need to test info only.
  if (parsed && audio_core::too_little_audio(*parsed)) {
    failure = std::string(audio_core::kTooLittleAudioReason);
    out.failure = failure;
  } else if (parsed) {
    out.info = std::move(*parsed);
  } else {
    failure = audio_core::parse_error_display(parsed.error());
    out.failure = failure;
  }
  // Done for unreadable files as well, with no tag source to draw on. It must read out.info,
  // because the parse result has been moved from by now.
  out.ucs = derive_file_ucs_and_description(path, relative_path, out.info, catalogue);
  return out;
}

// The size is settled by the first call, from the arena that caller runs in: 8 slots give 8
// workers, 64 give 16.
audio_core::ProbePool& scan_probe_pool() {
  // The single writer is the bottleneck of a first scan: half a large
  // machine parses ahead of it easily and leaves the other cores to the
  // writer and to the rest of the program. Kept for the process's life: a
  // scan may still be running while it exits.
  static audio_core::ProbePool* const pool = new audio_core::ProbePool(
      static_cast<unsigned>(std::min(16, tbb::this_task_arena::max_concurrency())));
  return *pool;
}

// The source has three states: none for an unreadable file, the format alone for one without tags,
// and the format with description and comment for a tagged one.
UcsFields derive_file_ucs_and_description(const std::filesystem::path& path,
                                          std::string_view relative_path,
                                          const std::optional<audio_core::AudioFileInfo>& info,
                                          const UcsCatalogue& catalogue) {
  std::optional<UcsSourceInfo> source;
  if (info) {
    source = UcsSourceInfo{info->format_type, std::nullopt, std::nullopt};
    if (info->metadata) {
      source->meta_description = info->metadata->description;
      source->meta_comment = info->metadata->comment;
    }
  }
  return derive_ucs_fields(path, relative_path, source, catalogue);
}

void parse_files(const std::filesystem::path& root, std::size_t begin, std::size_t end,
                 const std::function<std::string_view(std::size_t)>& path_of,
                 const UcsCatalogue& catalogue,
                 const std::function<void(std::size_t, ParsedFile&&)>& take) {
  // One slot per file lets workers store their texts without a lock. With begin 512 and end 1024,
  // k = 3 reads path_of(515) and fills failures[3]. `end` must not lie below `begin`, or the
  // unsigned difference wraps to a huge size.
  std::vector<std::string> failures(end - begin);
  scan_probe_pool().run(end - begin, [&](std::size_t k) {
    take(k, parse_file(database::locate_library_file(root, path_of(begin + k)), path_of(begin + k), catalogue,
                       failures[k]));
  });
  // Logged here: the pool's workers may not log.
  for (std::size_t k = 0; k < failures.size(); ++k) {
    if (failures[k].empty()) continue;
    logging::debug("orvane::infra::library_scan", "header parse failed for {}: {}",
                   database::locate_library_file(root, path_of(begin + k)).string(), failures[k]);
  }
}

namespace {

// Parses pending[begin, end) on the probe pool; results in file order.
void parse_chunk(const std::filesystem::path& root, const std::vector<PendingFile>& pending,
                 std::size_t begin, std::size_t end, const UcsCatalogue& catalogue,
                 std::vector<ParsedFile>& out) {
  // Clearing before resizing gives fresh elements while keeping the storage, so nothing moved-from
  // or left over from an earlier batch survives. A file parsed twice simply overwrites its slot.
  out.clear();
  out.resize(end - begin);
  parse_files(root, begin, end, [&](std::size_t i) { return std::string_view(pending[i].relative_path); },
              catalogue, [&](std::size_t k, ParsedFile&& parsed) { out[k] = std::move(parsed); });
}

}  // namespace

// Headers are parsed on the thread pool one batch ahead while the caller's
// thread writes the batch before; cancel checks, sums and progress stay on the
// caller's thread in file order, so the pass behaves as a plain loop would.
Result<FilePassSummary, LibrarySyncError> scan_files_pass(
    database::Db& db, const std::string& uuid, const std::filesystem::path& root,
    const std::vector<PendingFile>& pending, std::uint32_t library_id, FairGate& write_gate,
    const FilePassOptions& options, const UcsCatalogue& catalogue) {
  FilePassSummary summary;
  if (pending.empty()) return summary;
  // One time serves the whole pass, so its files share the same analyzed_at; a clock set before
  // 1970 gives 0.
  const std::int64_t analyzed_at = std::max<std::int64_t>(now_unix_secs(), 0);
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(pending.size(), UINT32_MAX));
  if (options.progress) options.progress(0, total, "");
  std::vector<ScanWriteItem> buffer;
  buffer.reserve(kWriteBatchFiles);
  auto flush = [&]() -> Result<void, LibrarySyncError> {
    if (buffer.empty()) return {};
    // Taken only around one batch's write and released when flush returns, so others waiting at
    // the gate can get in between batches.
    SharedGateGuard gate(write_gate);
    auto written = write_scan_result(db, uuid, analyzed_at, buffer);
    buffer.clear();
    if (!written) return unexpected(LibrarySyncError::database(written.error()));
    // Adds without wrapping: the sum stops at UINT32_MAX.
    summary.written = summary.written > UINT32_MAX - *written ? UINT32_MAX : summary.written + *written;
    if (summary.batches != UINT32_MAX) ++summary.batches;
    return {};
  };
  bool cancelled = false;
  std::uint32_t done = 0;
  const std::size_t n = pending.size();
  const bool per_file_log = logging::enabled(logging::Level::Debug, kPerFileLog);
  std::vector<ParsedFile> current, next;
  // The first batch is parsed before the loop, as there is nothing to write meanwhile. If a batch
  // were 100 files, 250 files would go as 0-99 here, 100-199 during the write of the first, and
  // 200-249 during the write of the second.
  parse_chunk(root, pending, 0, std::min(n, kWriteBatchFiles), catalogue, current);
  for (std::size_t begin = 0; begin < n; begin += kWriteBatchFiles) {
    for (std::size_t k = 0; k < current.size(); ++k) {
      // Asked before each file. Files already in the buffer are still written below, so a cancel
      // keeps the work taken over so far.
      if (options.cancelled && options.cancelled()) {
        cancelled = true;
        break;
      }
      ParsedFile& parsed = current[k];
      const PendingFile& file = pending[begin + k];
      summary.header_ms_total += parsed.header_ms;
      // A single NaN or infinite duration would spoil the whole sum, so only finite, non-negative
      // ones are added.
      if (parsed.info && std::isfinite(parsed.info->duration) && parsed.info->duration >= 0) {
        summary.duration_total += parsed.info->duration;
      }
      if (per_file_log) {
        logging::record(logging::Level::Debug, kPerFileLog, "scan per-file 解析内訳 (Pass A: メタのみ)",
                        {{"library_id", std::to_string(library_id)},
                         {"file_id", std::to_string(file.id)},
                         {"header_ms", fmt::format("{}", parsed.header_ms)}});
      }
      ++done;
      // Reports each tenth file and the last one: 25 files give 10, 20 and 25 after the initial 0.
      if (options.progress && (done % 10 == 0 || done == total)) {
        options.progress(done, total, file.relative_path);
      }
      // Moves the parse out of its slot, so the duration and other uses of `parsed` have to come
      // before.
      buffer.push_back(ScanWriteItem{std::move(parsed.info), file.id, std::move(parsed.ucs)});
    }
    const std::size_t next_begin = begin + kWriteBatchFiles;
    tbb::task_group ahead;
    if (!cancelled && next_begin < n) {
      ahead.run([&] {
        parse_chunk(root, pending, next_begin, std::min(n, next_begin + kWriteBatchFiles),
                    catalogue, next);
      });
    }
    auto written = flush();
    // Waits before the write's outcome is looked at: the task refers to `next` and other locals,
    // and a task group must not be destroyed with work still running.
    ahead.wait();
    ORVANE_TRY(written);
    if (cancelled) break;
    // The batch just parsed becomes the one to write, and the used one lends its storage to the
    // next parse.
    std::swap(current, next);
  }
  // A cancelled pass returns an error in place of the summary, though its finished batches stay in
  // the database.
  if (cancelled) return unexpected(LibrarySyncError::cancelled());
  return summary;
}

}  // namespace orvane::infra::scan
