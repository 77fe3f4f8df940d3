/*
 * Drives the segment service from request to stored row with real WAV files, a temporary database
 * and a fake host. A request is answered from the store or computed by the service's worker, which
 * calls during_compute before the work; tests use that hook to change the file or to hold the
 * worker at the gate. While it is held they add requests, prefetches or purges, wait until the
 * service shows them as registered, and then open the gate, so the order of events is fixed
 * without sleeps. The select tests run the whole path from two keys to trimmed segments.
 */
#include "domain_segments/service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <future>

#include "domain_segments/select.h"
#include "segment_fixtures.h"
#include "test_support/deadline.h"
#include "test_support/cut_audio.h"
#include "test_support/length_fixtures.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::segments {
namespace {

using orvane::testing::LogCapture;
using orvane::testing::require_eventually;
using orvane::testing::require_within;
using testing::add_tone;
using testing::FakeHost;
using testing::write_wav;

// Holds the worker inside its next computation until opened.
class Gate {
 public:
  // Announces the arrival before waiting, so wait_entered can tell that the worker has reached the
  // hook.
  void enter() {
    std::unique_lock lock(m_);
    ++entered_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  // Opening is for good: later computations pass enter() without stopping, so queued jobs can
  // finish after the held one.
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // A failed ASSERT here ends only this function; the calling test is marked as failed but runs
  // on.
  void wait_entered(int n) {
    std::unique_lock lock(m_);
    ASSERT_TRUE(
        cv_.wait_for(lock, orvane::testing::kConcurrencyDeadline, [&] { return entered_ >= n; }));
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool open_ = false;
};

void set_mtime(const std::filesystem::path& p, std::int64_t secs) {
  struct timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

class SegmentServiceTest : public ::testing::Test {
 protected:
  orvane::testing::TempDir dir;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  Gate gate;

  // The worker is not started here; tests that call request_segment_embeddings directly start it
  // with ensure_worker(). Each service made in one test uses the same database path, so a later
  // one sees the rows an earlier one stored.
  std::shared_ptr<SegmentService> make(SegmentServiceTimes times = {}) {
    return std::make_shared<SegmentService>(dir / "segments.db", host, times);
  }
  // One second of tone between two silences gives one region and one window, hence one model run.
  // The pitch decides whether two files are alike.
  FileKey tone_file(std::int64_t id, double hz, std::uint32_t library = 1) {
    std::vector<float> s;
    add_tone(s, 0.3, 0);
    add_tone(s, 1.0, hz);
    add_tone(s, 0.3, 0);
    const auto path = dir / ("f" + std::to_string(library) + "-" + std::to_string(id) + ".wav");
    write_wav(path, s);
    FileKey key{id, library};
    host->add_file(key, path);
    return key;
  }
  // The key must have been added to the host before, since the result is dereferenced unchecked.
  SegmentFileInfo info(FileKey key) { return *host->resolve_key(key.file_id, key.library_id); }
  // Takes the store's mutex itself, so it must not be called with that lock held.
  std::int64_t rows(SegmentService& s) {
    std::lock_guard lock(s.store().mutex);
    return *s.store().conn.query_i64("SELECT COUNT(*) FROM audio_features");
  }
  // A request on its own thread.
  std::future<Result<SharedEmbeddings, SegmentFailure>> request_async(SegmentService& s,
                                                                      FileKey key,
                                                                      std::uint64_t generation) {
    // The file info is resolved on the test's thread, before the request starts. The service is
    // captured by reference and must outlive the future, whose destructor waits for the request to
    // end.
    auto i = info(key);
    return std::async(std::launch::async, [&s, key, i, generation] {
      return request_segment_embeddings(s, key, i, Side::Target, generation);
    });
  }
};

TEST_F(SegmentServiceTest, AFileChangedOnceIsComputedTwiceAndStoredOnce) {
  auto key = tone_file(1, 440);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  int computations = 0;
  // Only the first run moves the file's time, so the second finds it unchanged and its result can
  // be stored.
  host->during_compute = [&] {
    if (++computations == 1) set_mtime(info(key).path, 1000);
  };
  LogCapture log("info");
  auto got = request_segment_embeddings(*service, key, info(key), Side::Target, 1);
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->regions.size(), 1u);
  EXPECT_EQ(computations, 2);
  EXPECT_EQ(log.count("計算中にファイルが変わったため計算し直します"), 1u);
  EXPECT_EQ(rows(*service), 1);
}

TEST_F(SegmentServiceTest, AFileThatKeepsChangingAnswersFileChangedAndStoresNothing) {
  auto key = tone_file(1, 440);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  std::int64_t t = 1000;
  // Each run sets a time 10 s later than the last, so no attempt ever sees a stable file and the
  // request has to give up.
  host->during_compute = [&] { set_mtime(info(key).path, t += 10); };
  auto got = request_segment_embeddings(*service, key, info(key), Side::Target, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), (SegmentFailure{FailureCode::FileChanged, Side::Target}));
  EXPECT_EQ(rows(*service), 0);
}

// The memo is tied to the analysis result: with pooled_hash still 100 the old failure is repeated,
// and 101 makes it void.
TEST_F(SegmentServiceTest, ADecodeFailureIsRememberedUntilTheSoundIsAnalysedAgain) {
  const auto path = dir / "junk.wav";
  orvane::testing::write_text(path, "not audio");
  FileKey key{3, 1};
  host->add_file(key, path, 100);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  auto first = request_segment_embeddings(*service, key, info(key), Side::Seed, 1);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().code, FailureCode::DecodeFailed);
  // From the memo: the file is not even looked at.
  std::filesystem::remove(path);
  auto again = request_segment_embeddings(*service, key, info(key), Side::Seed, 2);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, FailureCode::DecodeFailed);
  // Another analysis result: decoded again (and now the file is missing).
  host->add_file(key, path, 101);
  auto third = request_segment_embeddings(*service, key, info(key), Side::Seed, 3);
  ASSERT_FALSE(third);
  // The changed code is the proof that the file was looked at again; an answer from the memo would
  // still be DecodeFailed.
  EXPECT_EQ(third.error().code, FailureCode::SeedUnavailable);
}

TEST_F(SegmentServiceTest, APurgeDuringAComputationDeliversButStoresNothing) {
  auto key = tone_file(1, 440);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  host->during_compute = [&] { gate.enter(); };
  auto pending = request_async(*service, key, 1);
  gate.wait_entered(1);
  // The purge is requested while the computation is held, so the result is ready only afterwards.
  // Storing it would bring back a row of a purged library, but the caller who is waiting still
  // gets the value.
  spawn_segments_purge(service, {SegmentPurgeRequest::Kind::Library, info(key).library_uuid, {}});
  gate.open();
  require_within(pending, "the request's answer");
  auto got = pending.get();
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->regions.size(), 1u);
  EXPECT_EQ(rows(*service), 0);
}

TEST_F(SegmentServiceTest, AStoredValueIsAnsweredWhileTheWorkerIsBusy) {
  auto a = tone_file(1, 440), b = tone_file(2, 880);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  ASSERT_TRUE(request_segment_embeddings(*service, a, info(a), Side::Seed, 1));
  host->during_compute = [&] { gate.enter(); };
  // Prefetching does nothing until the feature has been used, so tests that prefetch without a
  // selection set the flag by hand.
  service->feature_used() = true;
  prefetch_similar_segments(*service, b, {});
  gate.wait_entered(1);
  // The worker is held before its work, so this count cannot move on its own. If it is unchanged
  // after the request, the answer came from the store.
  const int runs = host->model_runs;
  auto cached = request_segment_embeddings(*service, a, info(a), Side::Seed, 2);
  EXPECT_TRUE(cached);
  EXPECT_EQ(host->model_runs, runs);
  gate.open();
}

TEST_F(SegmentServiceTest, ANewerSelectionForAnotherFileCancelsTheOlderOne) {
  auto a = tone_file(1, 440), b = tone_file(2, 880);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  host->during_compute = [&] { gate.enter(); };
  auto older = request_async(*service, a, 1);
  gate.wait_entered(1);
  auto newer = request_async(*service, b, 2);
  // The newer request is pending once the older one's computation is flagged.
  require_eventually([&] { return service->foreground_pending_for_tests(); }, "the newer request pending");
  // Opened only now, because the older computation could otherwise finish before the newer request
  // had cancelled it.
  gate.open();
  require_within(older, "the cancelled request");
  auto o = older.get();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error(), (SegmentFailure{FailureCode::Cancelled, Side::Target}));
  require_within(newer, "the newer request");
  EXPECT_TRUE(newer.get());
}

TEST_F(SegmentServiceTest, RequestsForTheSameFileShareOneJob) {
  auto a = tone_file(1, 440);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  host->during_compute = [&] { gate.enter(); };
  auto first = request_async(*service, a, 1);
  gate.wait_entered(1);
  // The higher generation cancels nothing here, since it asks for the same file as the running
  // job.
  auto second = request_async(*service, a, 2);
  // The second joins the running job: its channel is among the waiters.
  require_eventually([&] { return service->in_flight_waiters_for_tests() == 2; }, "the second waiter");
  gate.open();
  require_within(first, "first");
  require_within(second, "second");
  auto x = first.get(), y = second.get();
  ASSERT_TRUE(x);
  ASSERT_TRUE(y);
  // Both callers hold the same object, not two equal results, and the model ran once.
  EXPECT_EQ(x->get(), y->get());
  EXPECT_EQ(host->model_runs, 1);
}

TEST_F(SegmentServiceTest, AnOlderRequestAfterANewerOneIsCancelledUnlessItsFileIsWanted) {
  auto x = tone_file(1, 300), a = tone_file(2, 440), b = tone_file(3, 880);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  service->feature_used() = true;
  host->during_compute = [&] { gate.enter(); };
  prefetch_similar_segments(*service, x, {});  // the worker is held inside x
  gate.wait_entered(1);
  auto newer = request_async(*service, a, 5);
  require_eventually([&] { return service->foreground_pending_for_tests(); }, "the newer request pending");
  // Called directly on the test's thread while the worker is held: it can return only because
  // generation 3 is refused at once, behind the pending 5, without being queued.
  auto older_other = request_segment_embeddings(*service, b, info(b), Side::Target, 3);
  ASSERT_FALSE(older_other);
  EXPECT_EQ(older_other.error().code, FailureCode::Cancelled);
  // The same old generation is accepted here because file a is what the newer request wants; it
  // joins that pending job and shares its result.
  auto older_same = request_async(*service, a, 3);
  require_eventually([&] { return service->pending_waiters_for_tests() == 2; }, "the older request joined");
  gate.open();
  require_within(newer, "the newer request");
  require_within(older_same, "the older request for the same file");
  auto n = newer.get(), o = older_same.get();
  ASSERT_TRUE(n);
  ASSERT_TRUE(o);
  EXPECT_EQ(n->get(), o->get());
}

TEST_F(SegmentServiceTest, APrefetchNeverCancelsForegroundWork) {
  auto a = tone_file(1, 440), b = tone_file(2, 880);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  service->feature_used() = true;
  host->during_compute = [&] { gate.enter(); };
  auto fg = request_async(*service, a, 1);
  gate.wait_entered(1);
  // The list names the running file and repeats b. Neither may disturb the foreground job or lead
  // to double work.
  prefetch_similar_segments(*service, b, {a, b, b});
  gate.open();
  require_within(fg, "the foreground request");
  EXPECT_TRUE(fg.get());
  // b was queued once, behind the foreground job, and is computed next.
  require_eventually([&] { return rows(*service) == 2; }, "the prefetched file stored");
}

TEST_F(SegmentServiceTest, APrefetchThatNoLongerListsTheBackgroundFileCancelsIt) {
  auto a = tone_file(1, 440), b = tone_file(2, 880);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  service->feature_used() = true;
  std::atomic<int> entered{0};
  host->during_compute = [&] {
    if (++entered == 1) gate.enter();
  };
  prefetch_similar_segments(*service, a, {});
  gate.wait_entered(1);
  prefetch_similar_segments(*service, b, {});
  gate.open();
  // The count does not say whose row it is, as a finished computation of a would also give one.
  // The two lookups after it settle that.
  require_eventually([&] { return rows(*service) == 1; }, "b stored");
  EXPECT_TRUE(segments_store_get(service->store(), info(b)));
  EXPECT_FALSE(segments_store_get(service->store(), info(a)));
}

TEST_F(SegmentServiceTest, WithoutAWorkerOrWithAHungOneRequestsEndAsInferFailed) {
  auto a = tone_file(1, 440), b = tone_file(2, 880);
  {
    // ensure_worker() is left out on purpose: the request must come back with an error and not
    // wait for a worker that does not exist.
    auto service = make();
    auto got = request_segment_embeddings(*service, a, info(a), Side::Seed, 1);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, FailureCode::InferFailed);
  }
  SegmentServiceTimes times;
  // Short enough that the held computation outlasts it. The caller is then released with
  // InferFailed although the job itself has not ended.
  times.reply_limit = std::chrono::milliseconds(50);
  auto service = make(times);
  ASSERT_TRUE(service->ensure_worker());
  host->during_compute = [&] { gate.enter(); };  // never lets the first computation go on
  auto stuck = request_async(*service, a, 1);
  gate.wait_entered(1);
  require_within(stuck, "the stuck request's time limit");
  auto got = stuck.get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, FailureCode::InferFailed);
  // Lets the worker leave the hook before the test ends.
  gate.open();
  (void)b;
}

TEST_F(SegmentServiceTest, AtExitAJobAnswersWithoutDecoding) {
  auto a = tone_file(1, 440);
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  // Set before the request, so the job meets the flag before any decoding; the model count of 0
  // confirms that no inference took place.
  host->exiting = true;
  auto got = request_segment_embeddings(*service, a, info(a), Side::Seed, 1);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, FailureCode::InferFailed);
  EXPECT_EQ(host->model_runs, 0);
}

TEST_F(SegmentServiceTest, AnIdleSessionIsFreedAfterTwoMinutes) {
  auto a = tone_file(1, 440);
  // Freezes now() at the host's clock, so the idle time grows only when the test moves it.
  host->fixed_clock = true;
  const auto t0 = host->clock;
  auto service = make();
  ASSERT_TRUE(service->ensure_worker());
  ASSERT_TRUE(request_segment_embeddings(*service, a, info(a), Side::Seed, 1));
  require_eventually([&] { return service->session_loaded_for_tests(); }, "the session");
  // Moves the clock, wakes the worker and waits until the idle check counter has gone up. Without
  // that wait the test could read the session's state before the worker had looked at the new
  // time.
  auto checked_at = [&](std::chrono::seconds later) {
    host->clock = t0 + later;
    const auto before = service->idle_checks_for_tests();
    service->wake();
    require_eventually([&] { return service->idle_checks_for_tests() > before; }, "an idle check");
  };
  checked_at(std::chrono::seconds(119));
  EXPECT_TRUE(service->session_loaded_for_tests());
  // The limit is inclusive: at 119 s the session stays, at exactly 120 s it is freed.
  checked_at(std::chrono::seconds(120));
  EXPECT_FALSE(service->session_loaded_for_tests());
}

TEST_F(SegmentServiceTest, APurgeBeforeFirstUseDeletesFromTheFileWithoutOpeningTheStore) {
  {
    // This service exists only to leave one scratch row in the database file (library 0). The lock
    // is declared after it and so is released before the service goes.
    auto service = make();
    auto k = tone_file(1, 440, 0);
    std::lock_guard lock(service->store().mutex);
    ASSERT_TRUE(segments_store_put_locked(service->store(), info(k), SegmentEmbeddings{}, 0));
  }
  auto service = make();
  purge_segments(*service, {SegmentPurgeTarget::Kind::ScratchAll, "", {}}, false);
  // Has to come before rows(), which itself goes through store().
  EXPECT_FALSE(service->store_open());
  EXPECT_EQ(rows(*service), 0);
  // No file at all: nothing, silently.
  orvane::testing::TempDir empty;
  // With no database file there is nothing to delete, and the purge must neither create one nor
  // log a line.
  SegmentService none(empty / "segments.db", host);
  LogCapture log;
  purge_segments(none, {SegmentPurgeTarget::Kind::AllLibraries, "", {}}, false);
  EXPECT_FALSE(std::filesystem::exists(empty / "segments.db"));
  EXPECT_TRUE(log.text().empty());
}

TEST_F(SegmentServiceTest, APurgeOnTheOpenStoreMarksTheTotalUnknown) {
  auto a = tone_file(1, 440);
  auto service = make();
  {
    std::lock_guard lock(service->store().mutex);
    ASSERT_TRUE(segments_store_put_locked(service->store(), info(a), SegmentEmbeddings{}, 0));
  }
  // After a put the total is known. The purge removes rows, so the old sum no longer holds and is
  // cleared.
  ASSERT_TRUE(service->store().total_bytes);
  purge_segments(*service, {SegmentPurgeTarget::Kind::AllLibraries, "", {}}, false);
  EXPECT_FALSE(service->store().total_bytes);
  EXPECT_EQ(rows(*service), 0);
}

class SegmentSelectTest : public SegmentServiceTest {};

TEST_F(SegmentSelectTest, TheTargetsPartsLikeTheSeedComeBackInFileOrder) {
  auto seed = tone_file(1, 440);
  std::vector<float> s;
  add_tone(s, 0.5, 0);
  add_tone(s, 1.0, 440);
  add_tone(s, 0.5, 0);
  add_tone(s, 1.0, 2000);
  add_tone(s, 0.5, 0);
  add_tone(s, 1.0, 440);
  add_tone(s, 0.5, 0);
  write_wav(dir / "target.wav", s);
  FileKey target{9, 1};
  host->add_file(target, dir / "target.wav");
  auto service = make();
  // No ensure_worker() here: a selection starts the worker itself, as checked at the end.
  auto result = select_similar_segments(*service, seed, target);
  ASSERT_FALSE(result.failure);
  ASSERT_EQ(result.segments.size(), 2u);
  // The 440 Hz tones lie at 0.5 to 1.5 s and 3.5 to 4.5 s, which is 24,000 to 72,000 and 168,000
  // to 216,000 at 48 kHz. The 2000 Hz tone between them scores 0. The tolerance of 960 frames is
  // two blocks.
  EXPECT_NEAR(static_cast<double>(result.segments[0].start), 24000, 960);
  EXPECT_NEAR(static_cast<double>(result.segments[0].end), 72000, 960);
  EXPECT_NEAR(static_cast<double>(result.segments[1].start), 168000, 960);
  EXPECT_NEAR(static_cast<double>(result.segments[1].end), 216000, 960);
  EXPECT_TRUE(service->worker_started());
  EXPECT_EQ(rows(*service), 2);
}

// A target that decodes past its header's count (a second take joined on a
// burst and its silence, which the header's count ends) is searched to its
// decoded end where no part of it is like the seed and the whole sounding
// stretch is the answer.
TEST_F(SegmentSelectTest, ATargetLongerThanItsHeaderSaysIsSearchedToItsDecodedEnd) {
  auto seed = tone_file(1, 2000);
  const std::string burst = orvane::testing::fixture_bytes(std::filesystem::path(ORVANE_AUDIO_FIXTURES) /
                                                           "flac_burst_then_silence.flac");
  constexpr std::uint64_t kTake = 8820 + 3 * 44100;  // the header's count
  const auto path = dir / "joined.flac";
  // The second copy starts at its first audio frame, without the stream header, so the joined file
  // still carries the count of one take: 141,120 frames.
  orvane::testing::write_text(path, burst + burst.substr(orvane::testing::flac_frame_offset(burst, 0)));
  FileKey target{9, 1};
  host->add_file(target, path);
  auto service = make();
  auto result = select_similar_segments(*service, seed, target);
  ASSERT_FALSE(result.failure);
  ASSERT_FALSE(result.segments.empty());
  EXPECT_GT(result.segments.back().end, kTake) << "the second take's burst";
  EXPECT_LE(result.segments.back().end, 2 * kTake);
}

TEST_F(SegmentSelectTest, FailuresNameTheirSide) {
  auto target = tone_file(2, 440);
  auto service = make();
  // Key 77 was never added to the host, so it fails while being resolved, and the sound target
  // does not hide that the seed is at fault.
  auto not_analyzed = select_similar_segments(*service, FileKey{77, 1}, target);
  ASSERT_TRUE(not_analyzed.failure);
  EXPECT_EQ(*not_analyzed.failure, (SegmentFailure{FailureCode::NotAnalyzed, Side::Seed}));
  EXPECT_TRUE(not_analyzed.segments.empty());

  auto seed = tone_file(1, 440);
  // The host still knows the target's key, so resolving succeeds and the failure comes from the
  // missing file.
  std::filesystem::remove(info(target).path);
  auto gone = select_similar_segments(*service, seed, target);
  ASSERT_TRUE(gone.failure);
  EXPECT_EQ(*gone.failure, (SegmentFailure{FailureCode::TargetUnavailable, Side::Target}));
  EXPECT_STREQ(failure_code_text(gone.failure->code), "TARGET_UNAVAILABLE");
}

TEST_F(SegmentSelectTest, APrefetchBeforeTheFirstSelectionDoesNothing) {
  auto a = tone_file(1, 440);
  auto service = make();
  // feature_used() is left unset, so the call returns without starting the worker or opening the
  // store.
  prefetch_similar_segments(*service, a, {a});
  EXPECT_FALSE(service->worker_started());
  EXPECT_FALSE(service->store_open());
}

}  // namespace
}  // namespace orvane::domain::segments
