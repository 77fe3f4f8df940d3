// The segment worker: takes one job at a time, answers from the failure memo,
// from segments.db or by computing, and stores what it computed.
#include "domain_segments/service.h"

#include <sys/stat.h>

#include "base/clock.h"
#include "base/logging.h"
#include "service_state.h"

namespace orvane::domain::segments {
namespace {

using logging::Level;

// Size and modification time in whole seconds; process_job compares two of these to notice a file
// that changed while it was being read.
struct FileIdentity {
  std::int64_t size;
  std::int64_t mtime;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> file_identity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::int64_t>(st.st_size),
                      static_cast<std::int64_t>(st.st_mtim.tv_sec)};
}

logging::Fields key_fields(const FileKey& key, const std::string* path = nullptr) {
  logging::Fields f{{"key", debug_text(key)}};
  if (path) f.push_back({"path", *path});
  return f;
}

}  // namespace

const char* failure_code_text(FailureCode code) {
  // Indexed by the enum's numeric value, so the texts must stay in the order of FailureCode.
  static constexpr const char* kTexts[] = {"SEED_UNAVAILABLE", "TARGET_UNAVAILABLE", "NOT_ANALYZED",
                                           "DECODE_FAILED",    "INFER_FAILED",       "FILE_CHANGED",
                                           "CANCELLED"};
  return kTexts[static_cast<std::size_t>(code)];
}

const char* side_text(Side side) { return side == Side::Seed ? "seed" : "target"; }

// Only Unavailable depends on the side. A service that is exiting is reported to callers as an
// inference failure.
FailureCode failure_for(OutcomeKind kind, Side side) {
  switch (kind) {
    case OutcomeKind::Unavailable:
      return side == Side::Seed ? FailureCode::SeedUnavailable : FailureCode::TargetUnavailable;
    case OutcomeKind::DecodeFailed:
      return FailureCode::DecodeFailed;
    case OutcomeKind::Cancelled:
      return FailureCode::Cancelled;
    case OutcomeKind::FileChanged:
      return FailureCode::FileChanged;
    case OutcomeKind::InferFailed:
    case OutcomeKind::Exiting:
      return FailureCode::InferFailed;
  }
  return FailureCode::InferFailed;
}

SegmentService::SegmentService(std::optional<std::filesystem::path> db_path,
                               std::shared_ptr<SegmentHost> host, SegmentServiceTimes times)
    : db_path_(std::move(db_path)),
      host_(std::move(host)),
      times_(times),
      state_(std::make_unique<State>()) {}

// Stops the worker and joins it before the state it uses is destroyed. Cancelling the running job
// keeps the join from waiting for a full computation.
SegmentService::~SegmentService() {
  {
    std::lock_guard lock(state_->work);
    state_->stop = true;
    if (state_->in_flight) state_->in_flight->cancel->store(true);
  }
  state_->wake.notify_all();
  if (state_->worker.joinable()) state_->worker.join();
}

// Opens the database on first use, once even when several threads arrive together. store_ready_ is
// set only after store_ has been assigned.
SegmentStore& SegmentService::store() {
  std::call_once(store_once_, [this] {
    store_ = open_segments_db(db_path_);
    store_ready_ = true;
  });
  return *store_;
}

SegmentServiceConfig SegmentService::config() const {
  std::lock_guard lock(state_->config_mutex);
  return state_->config;
}

std::size_t SegmentService::in_flight_waiters_for_tests() {
  std::lock_guard lock(state_->work);
  return state_->in_flight ? state_->in_flight->waiters.size() : 0;
}

bool SegmentService::foreground_pending_for_tests() {
  std::lock_guard lock(state_->work);
  return state_->pending.has_value();
}

std::size_t SegmentService::pending_waiters_for_tests() {
  std::lock_guard lock(state_->work);
  return state_->pending ? state_->pending->waiters.size() : 0;
}

void SegmentService::wake() {
  { std::lock_guard lock(state_->work); }
  state_->wake.notify_all();
}

Result<void, std::string> SegmentService::ensure_worker() {
  // exchange lets a single caller do the spawning; later callers return success straight away.
  if (worker_started_.exchange(true)) return {};
  // Set before the thread exists, so a request waiting for a reply does not take a worker that is
  // still starting for a dead one.
  state_->worker_alive = true;
  auto thread = NamedThread::spawn("similar-segments", [this] { worker_loop(); });
  if (!thread) {
    state_->worker_alive = false;
    // Lowering the flag again lets the next selection retry the start.
    worker_started_ = false;
    return unexpected(thread.error().message);
  }
  state_->worker = std::move(*thread);
  return {};
}

Result<SegmentFileInfo, SegmentFailure> resolve_segment_key(SegmentService& service, FileKey key,
                                                            Side side) {
  // The number must be taken before the lookup. If it is 7 here and a purge raises it to 8 at any
  // later point, store_result sees the difference and does not write.
  const std::uint64_t purge = service.purge_generation().load();
  auto info = service.host().resolve_key(key.file_id, key.library_id);
  if (info) {
    info->purge_generation = purge;
    return std::move(*info);
  }
  if (info.error().kind == SegmentResolveError::Kind::NotAnalyzed) {
    // Returned without a log line, unlike a file that cannot be resolved.
    return unexpected(SegmentFailure{FailureCode::NotAnalyzed, side});
  }
  logging::record(Level::Warn, kLog, "類似区間: ファイルを解決できません",
                  {{"key", debug_text(key)}, {"reason", info.error().reason}});
  return unexpected(SegmentFailure{failure_for(OutcomeKind::Unavailable, side), side});
}

namespace {

// Writes a finished result unless a purge was requested since the file was resolved. The store
// mutex is held from the check through the write, and purge_segments deletes under the same mutex
// when the store is open. A write that passes the check is therefore finished before the deletion,
// which can then remove it.
void store_result(SegmentService& service, const InFlightJob& job, const SegmentEmbeddings& value) {
  SegmentStore& store = service.store();
  std::lock_guard lock(store.mutex);
  if (service.purge_generation().load() != job.info.purge_generation) {
    logging::record(Level::Info, kLog,
                    "類似区間: 計算中に削除の経路が走ったため、結果を segments.db に書きません",
                    key_fields(job.key));
    return;
  }
  auto done = segments_store_put_locked(store, job.info, value, now_unix_secs());
  // A failed write is only logged; the waiters still receive the computed value.
  if (!done) {
    logging::record(Level::Warn, kLog, "segments.db への書き込みに失敗",
                    {{"key", debug_text(job.key)}, {"error", done.error()}});
  }
}

}  // namespace

namespace detail {

// Produces the reply for one job on the worker thread, called without the work lock. It tries the
// memo, then the store, then computes, accepting a result only if the file looks the same before
// and after.
JobReply process_job(SegmentService& service, SessionSlot& slot, const InFlightJob& job) {
  SegmentHost& host = service.host();
  if (host.is_exiting()) return OutcomeKind::Exiting;
  auto& state = service.state();
  const auto memo_key = std::make_tuple(job.key.file_id, job.key.library_id, job.info.pooled_hash);
  {
    std::lock_guard lock(state.memo_mutex);
    if (auto it = state.memo.find(memo_key); it != state.memo.end()) return it->second;
  }
  // Asked again although the requester already looked, because queued work and earlier jobs may
  // have filled the store since then.
  if (auto cached = segments_store_get(service.store(), job.info)) {
    return std::make_shared<const SegmentEmbeddings>(std::move(*cached));
  }
  const auto began = std::chrono::steady_clock::now();
  const std::string& path = job.info.path;
  // One retry is allowed. A file that changes during the first pass is computed again; a change
  // during the second gives FileChanged.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto before = file_identity(path);
    if (!before) {
      logging::record(Level::Warn, kLog, "類似区間: ファイルが見つからないため計算しません",
                      key_fields(job.key, &path));
      return OutcomeKind::Unavailable;
    }
    // Stays empty if run_governed returns without having run the callback, which is told apart
    // from a computation that ran and failed.
    std::optional<Result<SegmentEmbeddings, ComputeError>> computed;
    host.run_governed(
        [&] { computed.emplace(compute_segment_embeddings(path, slot, host, *job.cancel)); });
    if (!computed) {
      logging::record(Level::Warn, kLog, "類似区間: 計算が実行されませんでした",
                      key_fields(job.key));
      return OutcomeKind::InferFailed;
    }
    if (!*computed) {
      const ComputeError& e = computed->error();
      switch (e.kind) {
        case ComputeError::Kind::Decode: {
          auto fields = key_fields(job.key, &path);
          fields.push_back({"reason", e.text});
          logging::record(Level::Warn, kLog,
                          "類似区間: デコードに失敗 (このファイルは変わるまで再試行しません)",
                          fields);
          std::lock_guard lock(state.memo_mutex);
          // Only decode failures are remembered. The key includes pooled_hash, so a file whose
          // hash changes gets a new try, and inference failures or cancellations can be retried at
          // any time.
          state.memo[memo_key] = OutcomeKind::DecodeFailed;
          return OutcomeKind::DecodeFailed;
        }
        case ComputeError::Kind::Inference:
          logging::record(Level::Warn, kLog, "類似区間: 推論に失敗",
                          {{"key", debug_text(job.key)}, {"reason", e.text}});
          return OutcomeKind::InferFailed;
        case ComputeError::Kind::Cancelled:
          // worker_loop may run a Cancelled job again, so an exit needs its own outcome.
          return host.is_exiting() ? OutcomeKind::Exiting : OutcomeKind::Cancelled;
      }
    }
    const auto after = file_identity(path);
    // A file that has disappeared is treated like a changed one: the first time leads to another
    // pass, which then reports Unavailable if it is still gone.
    if (!after || *after != *before) {
      if (attempt == 0) {
        logging::record(Level::Info, kLog, "類似区間: 計算中にファイルが変わったため計算し直します",
                        key_fields(job.key, &path));
        continue;
      }
      logging::record(Level::Warn, kLog,
                      "類似区間: 計算し直してもファイルが変わり続けたため結果を捨てました",
                      key_fields(job.key, &path));
      return OutcomeKind::FileChanged;
    }
    auto value = std::make_shared<const SegmentEmbeddings>(std::move(**computed));
    store_result(service, job, *value);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    logging::record(Level::Info, kLog, "類似区間を計算しました",
                    {{"key", debug_text(job.key)},
                     {"regions", std::to_string(value->regions.size())},
                     {"ms", std::to_string(ms.count())},
                     {"urgent", job.foreground ? "true" : "false"}});
    return value;
  }
  return OutcomeKind::FileChanged;
}

}  // namespace detail

// Runs until stop is set, one job per round. The work lock is held while choosing and finishing a
// job, and released during the computation and while answering waiters, so requests can join or
// cancel a running job.
void SegmentService::worker_loop() {
  State& s = *state_;
  host_->lower_thread_priority();
  auto free_idle_session = [&] {
    if (s.slot.model) {
      const auto now = host_->now();
      // A session with no recorded use counts as idle for the full limit and is released. A last
      // use later than now, as after a clock moved back, counts as zero idle time and keeps it.
      const auto idle =
          !s.slot.last_use || *s.slot.last_use > now
              ? (s.slot.last_use ? SegmentHost::Clock::duration::zero() : times_.session_idle_limit)
              : now - *s.slot.last_use;
      if (idle >= times_.session_idle_limit) {
        s.slot.model.reset();
        session_loaded_ = false;
        logging::record(Level::Info, kLog, "類似区間の推論セッションを解放しました (2 分未使用)");
      }
    }
    ++idle_checks_;
  };
  std::unique_lock lock(s.work);
  for (;;) {
    while (!s.stop && (s.in_flight || (!s.pending && s.queue.empty()))) {
      // The wait is timed so that idle checks go on when no work arrives.
      s.wake.wait_for(lock, times_.worker_wait);
      free_idle_session();
    }
    if (s.stop) break;
    InFlightJob job;
    // A waiting foreground job goes ahead of the whole prefetch queue.
    if (s.pending) {
      job.key = s.pending->key;
      job.info = std::move(s.pending->info);
      job.waiters = std::move(s.pending->waiters);
      job.highest_generation = s.pending->generation;
      job.foreground = true;
      s.pending.reset();
    } else {
      job.key = s.queue.front().key;
      job.info = std::move(s.queue.front().info);
      s.queue.pop_front();
    }
    // This is a copy, but both share one cancel flag through the shared pointer, so a cancellation
    // set on s.in_flight reaches the running computation. The waiter lists are separate from here
    // on.
    s.in_flight = job;
    lock.unlock();

    // The answer that stands if process_job throws, so an exception ends the job but not the
    // worker.
    JobReply reply = OutcomeKind::InferFailed;
    try {
      reply = detail::process_job(*this, s.slot, job);
    } catch (const std::exception& e) {
      logging::record(Level::Warn, kLog, "類似区間: 推論に失敗",
                      {{"key", debug_text(job.key)}, {"reason", e.what()}});
    } catch (...) {
      logging::record(Level::Warn, kLog, "類似区間: 推論に失敗",
                      {{"key", debug_text(job.key)}, {"reason", "unknown"}});
    }
    session_loaded_ = s.slot.model != nullptr;

    lock.lock();
    // Taken from s.in_flight rather than job, because waiters, foreground and highest_generation
    // may have changed during the run.
    InFlightJob done = std::move(*s.in_flight);
    s.in_flight.reset();
    const bool cancelled = std::holds_alternative<OutcomeKind>(reply) &&
                           std::get<OutcomeKind>(reply) == OutcomeKind::Cancelled;
    // The computation stopped on a cancellation that was withdrawn afterwards, so the reply is out
    // of date.
    if (cancelled && !done.cancel->load() && !s.stop) {
      // Wanted back while it was being cancelled: run it again.
      if (done.foreground && !s.pending) {
        // Keeps the waiters and their generation, and the next round gives the job a fresh cancel
        // flag. If another foreground job holds the slot, the waiters are answered Cancelled
        // instead.
        s.pending = PendingJob{done.key, std::move(done.info), done.highest_generation,
                               std::move(done.waiters)};
        continue;
      }
      if (!done.foreground) {
        // Goes back to the front, keeping its place ahead of the other prefetches.
        s.queue.push_front({done.key, std::move(done.info)});
        continue;
      }
    }
    lock.unlock();
    answer_all(done.waiters, reply);
    lock.lock();
  }
  // Stopping: nobody is left waiting for an answer that will not come.
  std::vector<Waiter> left;
  if (s.pending) left = std::move(s.pending->waiters);
  s.pending.reset();
  // Lets a request that arrives after this point stop waiting, since no one will take its job.
  s.worker_alive = false;
  lock.unlock();
  answer_all(left, OutcomeKind::Exiting);
}

// Deletes the target's rows through the open store or, if the store has not been opened, through a
// connection of its own. Failures are logged and not returned; relocated only selects the wording.
void purge_segments(SegmentService& service, const SegmentPurgeTarget& target, bool relocated) {
  auto fail = [&](const std::string& error) {
    logging::record(
        Level::Warn, kLog,
        relocated ? "場所を変えたライブラリの類似区間を segments.db から消せませんでした "
                    "(古い区間が残り、付け替え先で違う位置を選ぶ可能性があります)"
                  : "segments.db の区間の削除に失敗 (照合で外れるため使われません。行が残るだけ)",
        {{"error", error}, {"what", debug_text(target)}});
  };
  if (service.store_open()) {
    SegmentStore& store = service.store();
    std::lock_guard lock(store.mutex);
    auto deleted = delete_segment_rows(store.conn, target);
    {
      // Rows went away: the next write sums the table again.
      std::lock_guard total(store.total_mutex);
      // Cleared even when the deletion failed, so the cached sum is not relied on after an
      // uncertain result.
      store.total_bytes.reset();
    }
    if (!deleted) fail(deleted.error().display());
    return;
  }
  const auto& path = service.db_path();
  if (!path) return;
  std::error_code ec;
  // With no database file there are no rows to delete. kNoCreate below keeps the purge from
  // creating one if the file vanishes after this check.
  if (!std::filesystem::exists(*path, ec) || ec) return;
  auto conn = infra::database::Connection::open(*path, infra::database::OpenFlags::kNoCreate);
  if (!conn) return fail(conn.error().display());
  // Lets the deletion wait up to five seconds for a lock held by another connection.
  if (auto b = conn->set_busy_timeout_ms(5000); !b) return fail(b.error().display());
  auto version = read_segments_user_version(*conn);
  if (!version) return fail(version.error().display());
  // A database with another schema version is left untouched, as the deletion is written for this
  // version's tables.
  if (*version != kSegmentsSchemaVersion) return;
  if (auto deleted = delete_segment_rows(*conn, target); !deleted) fail(deleted.error().display());
}

// Translates the request into a deletion target and runs it on a detached thread. A null service
// is ignored.
void spawn_segments_purge(const std::shared_ptr<SegmentService>& service,
                          SegmentPurgeRequest request) {
  if (!service) return;
  SegmentPurgeTarget target;
  using R = SegmentPurgeRequest::Kind;
  using T = SegmentPurgeTarget::Kind;
  switch (request.kind) {
    case R::Library:
    case R::RelocatedLibrary:
      target.kind = T::Library;
      target.library_uuid = std::move(request.library_uuid);
      break;
    case R::AllLibraries:
      target.kind = T::AllLibraries;
      break;
    case R::ScratchItems:
      target.kind = T::ScratchItems;
      target.scratch_ids = std::move(request.scratch_ids);
      break;
    case R::ScratchAll:
      target.kind = T::ScratchAll;
      break;
  }
  const bool relocated = request.kind == R::RelocatedLibrary;
  // Raised before any row is deleted, so that jobs resolved earlier can no longer write back what
  // is about to be removed.
  service->purge_generation().fetch_add(1);
  // The thread holds its own shared pointer, which keeps the service alive until the purge has
  // finished.
  auto thread = NamedThread::spawn("similar-segments-purge", [service, target, relocated] {
    purge_segments(*service, target, relocated);
  });
  if (!thread) {
    logging::record(Level::Warn, kLog, "類似区間の削除スレッドを起動できないため、その場で消します",
                    {{"error", thread.error().message}});
    // Without a thread the deletion runs on the caller, which then waits for it, rather than being
    // skipped.
    purge_segments(*service, target, relocated);
    return;
  }
  thread->detach();
}

}  // namespace orvane::domain::segments
