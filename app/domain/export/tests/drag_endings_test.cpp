// What becomes of a drag clip: the ending rules, the clean-ups under waits of
// the test (no real sleeping), the DAW hand-over list and the refusal of a
// discard for a clip that was never handed over.
#include "domain_export/drag_endings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "clip_fixtures.h"
#include "domain_export/drag_clip.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sleeps nothing; remembers what was asked; can be stopped.
class RecordedWaits final : public CleanupWaits {
 public:
  // The wait is recorded even after a stop. False tells the caller that its time was cut short.
  bool sleep_for(std::chrono::milliseconds d) override {
    asked.push_back(d);
    return !stopped_;
  }
  bool stopped() const override { return stopped_; }
  void stop() override { stopped_ = true; }
  std::vector<std::chrono::milliseconds> asked;

 private:
  bool stopped_ = false;
};

TEST(DragEndings, RulesByEndingAndNotes) {
  struct Case {
    const char* what;
    DragResult result;
    std::optional<DropTarget> target;
    bool served, read_after, to_daw;
    CleanupMode mode;
  };
  // The first flag marks our own window. The second is false for both targets.
  const DropTarget self{true, false}, other{false, false};
  // Whether the path was read decides most cases. A receiver that read it may still be copying, so
  // the clip is retained. An unread clip goes at once after a cancel or over our own window, and
  // after a grace period where nothing took it. A path given out before a cancel keeps the clip
  // for some minutes.
  const Case cases[] = {
      {"cancelled before the path went out", DragResult::Cancelled, {}, false, false, false,
       CleanupMode::DeleteNow},
      {"cancelled after the path went out", DragResult::Cancelled, {}, true, false, false,
       CleanupMode::KeepForMinutes},
      {"dropped on our own window", DragResult::Dropped, self, false, false, false,
       CleanupMode::DeleteNow},
      {"own window, yet the path was read", DragResult::Dropped, self, true, true, false,
       CleanupMode::Retain},
      {"another program took it", DragResult::Dropped, other, true, true, false,
       CleanupMode::Retain},
      {"a DAW took it for re-placement", DragResult::Dropped, other, true, true, true,
       CleanupMode::Retain},
      {"a DAW drop that never read the path", DragResult::Dropped, other, false, false, true,
       CleanupMode::Retain},
      {"released where nothing accepts it", DragResult::NotTaken, other, false, false, false,
       CleanupMode::DeleteAfterGrace},
      {"refused, but the path was read", DragResult::NotTaken, other, true, true, false,
       CleanupMode::Retain},
      {"not taken over our own window", DragResult::NotTaken, self, false, false, false,
       CleanupMode::DeleteNow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DropNotes notes;
    notes.drop_target = c.target;
    notes.path_served = c.served;
    notes.path_read_after_drop = c.read_after;
    EXPECT_EQ(decide_drag_end(notes, c.result, c.to_daw).mode, c.mode);
  }
  DropNotes taken;
  taken.drop_target = other;
  taken.path_served = taken.path_read_after_drop = true;
  EXPECT_EQ(decide_drag_end(taken, DragResult::Dropped, false).reason,
            "受け手が受け取った (コピー完了の通知なし)");
}

// A clip already on disk whose state is still unfinished: a test that needs a completed clip must
// call finish() itself. tmp has to stay declared before paths, which is built from it.
struct ClipOnDisk {
  orvane::testing::TempDir tmp;
  std::shared_ptr<ClipDragState> state = std::make_shared<ClipDragState>();
  ClipPaths paths{tmp / "a [0m00.000s-0m01.000s] 1a2b3c4d.wav",
                  tmp / "a [0m00.000s-0m01.000s] 1a2b3c4d.wav.part"};
  ClipOnDisk() {
    // The stream is a temporary, so the file is written and closed by the end of this statement.
    std::ofstream(paths.final_path) << "clip";
    state->set_paths(paths);
  }
};

TEST(ClipCleanup, EachModeWaitsItsOwnTimeThenDeletes) {
  const CleanupTimes times;
  // Each mode asks for one wait at most. The times are the defaults, and no real time passes
  // because the waits are only recorded.
  const std::pair<CleanupMode, std::vector<std::chrono::milliseconds>> cases[] = {
      {CleanupMode::DeleteNow, {}},
      {CleanupMode::DeleteAfterGrace, {times.grace}},
      {CleanupMode::KeepForMinutes, {times.keep}},
  };
  for (const auto& [mode, waited] : cases) {
    SCOPED_TRACE(std::string(cleanup_mode_name(mode)));
    ClipOnDisk clip;
    clip.state->finish({ClipGenState::Kind::Ready, {}});
    RecordedWaits waits;
    run_clip_cleanup(*clip.state, mode, waits, times);
    EXPECT_EQ(waits.asked, waited);
    EXPECT_FALSE(fs::exists(clip.paths.final_path));
    // Only DeleteNow also cancels the state, and it does so even for a clip that is already Ready.
    EXPECT_EQ(clip.state->cancelled(), mode == CleanupMode::DeleteNow);
  }
  ClipOnDisk kept;
  kept.state->finish({ClipGenState::Kind::Ready, {}});
  RecordedWaits waits;
  run_clip_cleanup(*kept.state, CleanupMode::Retain, waits, times);
  EXPECT_TRUE(fs::exists(kept.paths.final_path));
}

TEST(ClipCleanup, StoppingTheProgramKeepsAClipWaitingItsTime) {
  ClipOnDisk clip;
  clip.state->finish({ClipGenState::Kind::Ready, {}});
  RecordedWaits waits;
  // Stopped before the clean-up begins, so its first wait returns false. The clip must then stay,
  // since its minutes have not passed.
  waits.stop();
  run_clip_cleanup(*clip.state, CleanupMode::KeepForMinutes, waits, {});
  EXPECT_TRUE(fs::exists(clip.paths.final_path));
}

TEST(ClipCleanup, AClipStillBeingWrittenIsCancelledAndAwaitedWithABound) {
  ClipOnDisk clip;
  // No finish() here, so the state still counts as being generated. A bound of zero makes the
  // clean-up give up on the writer at once.
  RecordedWaits waits;
  CleanupTimes times;
  times.generation_bound = 0ms;  // the writer never stops here
  run_clip_cleanup(*clip.state, CleanupMode::DeleteAfterGrace, waits, times);
  EXPECT_TRUE(clip.state->cancelled());
  EXPECT_TRUE(fs::exists(clip.paths.final_path));  // never deleted under a running writer

  ClipOnDisk stopping;
  // This writer ends only after it sees the cancel, so the clean-up has to cancel first and wait
  // afterwards. In the other order it would sit out its whole bound.
  std::thread writer([&] {
    while (!stopping.state->cancelled()) std::this_thread::yield();
    stopping.state->finish({ClipGenState::Kind::Cancelled, {}});
  });
  run_clip_cleanup(*stopping.state, CleanupMode::DeleteNow, waits, {});
  writer.join();
  EXPECT_FALSE(fs::exists(stopping.paths.final_path));
}

TEST(ClipCleanup, NothingProducedNothingDeleted) {
  // No paths were ever set, so the clean-up has nothing to delete and must not wait either.
  auto state = std::make_shared<ClipDragState>();
  state->finish({ClipGenState::Kind::Failed, "x"});
  RecordedWaits waits;
  run_clip_cleanup(*state, CleanupMode::DeleteNow, waits, {});
  EXPECT_TRUE(waits.asked.empty());
}

TEST(ClipCleanup, RemovalRetriesAndReportsWhatStays) {
  orvane::testing::TempDir tmp;
  // The inner folder keeps this one from being empty, so every attempt to remove it fails.
  fs::create_directories(tmp / "full" / "inner");  // a folder cannot be unlinked
  std::ofstream(tmp / "plain") << "x";
  RecordedWaits waits;
  CleanupTimes times;
  // A path that is already gone counts as removed, and the failing folder does not hold up the
  // file listed after it.
  const auto failures =
      remove_with_retries({tmp / "gone", tmp / "full", tmp / "plain"}, waits, times);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].rfind((tmp / "full").string() + ": ", 0), 0u);
  // Waits fall between attempts and not after the last one. The two other paths add none, so all
  // of them belong to the folder.
  EXPECT_EQ(waits.asked.size(), static_cast<std::size_t>(times.delete_attempts - 1));
  EXPECT_FALSE(fs::exists(tmp / "plain"));
}

TEST(DawHandOver, RecordsOnlyServedClipsAndKeepsThirtyTwo) {
  HandedClips handed;
  ClipOnDisk clip;
  // A clip whose path was never served cannot have reached the DAW, so there is nothing to report
  // or record.
  EXPECT_FALSE(hand_over_to_daw(*clip.state, handed, "ov-1"));  // path never served
  clip.state->update_notes([](DropNotes& n) { n.path_served = true; });
  auto drop = hand_over_to_daw(*clip.state, handed, "ov-1");
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->arm, "ov-1");
  EXPECT_EQ(drop->files, std::vector<std::string>{"a [0m00.000s-0m01.000s] 1a2b3c4d.wav"});
  EXPECT_EQ(drop->clip_path, clip.paths.final_path.string());
  EXPECT_TRUE(hand_over_to_daw(*clip.state, handed, "ov-2"));
  EXPECT_EQ(handed.size(), 1u);  // the same clip twice: one record

  // These paths have no files, as recording does not look at the disk. With the clip already
  // listed they make 33 records, one over the limit, so the clip's own record drops out.
  for (int i = 0; i < 32; ++i) handed.record({clip.tmp / std::to_string(i), {}});
  EXPECT_EQ(handed.size(), HandedClips::kLimit);
  EXPECT_FALSE(handed.take(clip.paths.final_path));  // the oldest went
  EXPECT_TRUE(fs::exists(clip.paths.final_path));    // but its file stays

  // Once the clean-up has begun the file may vanish at any moment, so the hand-over is refused
  // although the path was served.
  clip.state->update_notes([](DropNotes& n) { n.cleanup_started = true; });
  EXPECT_FALSE(hand_over_to_daw(*clip.state, handed, "ov-3"));
}

TEST(DawHandOver, DiscardDeletesOnlyHandedClipsWithTheirPeaks) {
  ClipOnDisk clip;
  // The peak file's name is the clip's full name, extension included, plus the suffix. It may lie
  // beside the clip or in a "peaks" folder next to it, so both places are filled.
  const std::string peaks = clip.paths.final_path.filename().string() + ".reapeaks";
  fs::create_directories(clip.tmp / "peaks");
  std::ofstream(clip.tmp / peaks) << "p";
  std::ofstream(clip.tmp / "peaks" / peaks) << "p";
  HandedClips handed;
  auto waits = std::make_shared<RecordedWaits>();
  // The clip exists but was never recorded. The record is what permits a deletion, so a path alone
  // is refused and the file stays.
  auto refused = discard_dropped_clip(handed, clip.paths.final_path, waits);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("控えていません"), std::string::npos);
  EXPECT_TRUE(fs::exists(clip.paths.final_path));

  handed.record(clip.paths);
  EXPECT_EQ(handed.take(clip.paths.final_path)->final_path, clip.paths.final_path);
  // Recorded again so that the second take does not depend on a record outliving the first.
  handed.record(clip.paths);
  delete_after_replacement(*handed.take(clip.paths.final_path), *waits, {});
  EXPECT_FALSE(fs::exists(clip.paths.final_path));
  EXPECT_FALSE(fs::exists(clip.tmp / peaks));
  EXPECT_FALSE(fs::exists(clip.tmp / "peaks" / peaks));
  // Only the peak file goes. The folder may hold peaks of other clips.
  EXPECT_TRUE(fs::exists(clip.tmp / "peaks"));
}

TEST(PreparationEndings, RepliesByHowTheButtonWentUp) {
  struct Case {
    const char* what;
    PrepEnd end;
    bool over_self;
    std::optional<std::string> failure;
    std::optional<std::string> error;
    bool not_ready;
  };
  // An early release alone yields not_ready without an error. A recorded failure takes precedence,
  // even when the button went up first. A preparation that ended without a message gets a general
  // text.
  const Case cases[] = {
      {"released early", PrepEnd::Released, false, {}, {}, true},
      {"released over our window", PrepEnd::Released, true, {}, {}, false},
      {"Esc", PrepEnd::Escaped, false, {}, {}, false},
      {"failed", PrepEnd::Failed, false, "書けません", "書けません", false},
      {"cancelled", PrepEnd::Failed, false, {}, "切り出しを作れませんでした", false},
      {"failed after the release", PrepEnd::Released, false, "遅い失敗", "遅い失敗", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = std::make_shared<ClipDragState>();
    // For the cases with neither a failure nor a failed end, the state is left unfinished, as if
    // the clip were still being made.
    if (c.failure) {
      state->finish({ClipGenState::Kind::Failed, *c.failure});
    } else if (c.end == PrepEnd::Failed) {
      state->finish({ClipGenState::Kind::Cancelled, {}});
    }
    auto waits = std::make_shared<RecordedWaits>();
    waits->stop();  // the clean-up thread ends at once
    const auto out = end_during_preparation(state, c.end, c.over_self, waits);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.not_ready, c.not_ready);
    EXPECT_FALSE(out.dragged);
    EXPECT_TRUE(state->cancelled());
    // Set for every ending, and it also bars a later hand-over to the DAW.
    EXPECT_TRUE(state->notes().cleanup_started);
  }
}

TEST(DragClipCreation, WritesReportsAndHonoursCancel) {
  orvane::testing::TempDir tmp;
  const fs::path src = testing::write_wav(tmp / "door slam.wav", testing::WavSpec{});
  const ClipDragRequest request{src.string(), 10, 500, 1.0, std::nullopt, false};

  ClipDragState ready;
  // Nothing is returned. The outcome, the paths and any message are read from the state.
  create_drag_clip(request, tmp / "clips", GuardRoots{}, ready);
  ASSERT_EQ(ready.generation().kind, ClipGenState::Kind::Ready) << ready.generation().message;
  ASSERT_TRUE(ready.paths());
  EXPECT_TRUE(fs::exists(ready.paths()->final_path));
  // A finished clip leaves no .part file behind.
  EXPECT_FALSE(fs::exists(ready.paths()->part_path));
  EXPECT_EQ(ready.notify_seq(), 1u);

  ClipDragState cancelled;
  // Cancelled before the work begins, which must end as Cancelled and not as a failure.
  cancelled.cancel();
  create_drag_clip(request, tmp / "clips", GuardRoots{}, cancelled);
  EXPECT_EQ(cancelled.generation().kind, ClipGenState::Kind::Cancelled);

  ClipDragState inside;  // a clip folder inside a library is refused
  GuardRoots roots;
  // The protected folder is the parent of the clip folder, so being nested inside it is enough for
  // a refusal. No paths are set then, and a later clean-up finds nothing to delete.
  roots.protected_folders.push_back(tmp.path());
  create_drag_clip(request, tmp / "clips", roots, inside);
  EXPECT_EQ(inside.generation().kind, ClipGenState::Kind::Failed);
  EXPECT_FALSE(inside.paths());

  ClipDragState relative;
  create_drag_clip(request, "clips", GuardRoots{}, relative);
  EXPECT_EQ(relative.generation().message, "クリップ保存フォルダは絶対パスで指定してください");
}

}  // namespace
}  // namespace orvane::domain::export_files
