// Sending sounds into the fake project through the real extension: layouts,
// rates, names and ids, failures, and one undo step per send.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;

// The items are every item in the project after the send, not just the new ones. The host's tracks
// own them, so the pointers are dead once tracks() is cleared.
struct Sent {
  json reply;
  std::vector<FakeItem*> items;
};

// Googletest builds a new fixture for each test, so each starts with its own host, socket and
// temporary folder.
class Placing : public testing::Test {
 protected:
  // Hosted has already loaded the extension by now; the media folder is changed in the running
  // host's config, before any send.
  Placing() {
    hosted.host->config().project_media_dir = hosted.dir.path() + "/media";
  }
  Sent send(const json& items, const json& options = json::object()) {
    Sent s;
    s.reply = hosted.request_json({{"v", 1}, {"op", "send"}, {"payload", {{"ticket", "t-1"}, {"items", items}, {"options", options}}}});
    // Safe to read only now: request_json() returns after the reply is in, when the items have
    // been placed.
    s.items = hosted.host->all_items();
    return s;
  }
  // Writes a real sound file of the given length and returns the request entry for it. The extra
  // fields are kept, but "path" is always overwritten.
  json item(const std::string& file, double seconds, json extra = json::object()) {
    extra["path"] = hosted.dir.write_sound("sounds/" + file, seconds, file[0]);
    return extra;
  }
  static double pos(FakeItem* i) { return i->values["D_POSITION"]; }
  Hosted hosted;
};

TEST_F(Placing, LayoutsPlaceEachPartWhereItBelongs) {
  struct Case {
    const char* name;
    json options;
    std::vector<double> positions;
    std::vector<size_t> tracks;
    double cursor_after;
  };
  // The sounds last 2, 1 and 3 s and the cursor starts at 10. With the gap, the second starts at
  // 10 + 2 + 0.5 = 12.5 and the third at 12.5 + 1 + 0.5 = 14; the cursor ends at 14 + 3 = 17, with
  // no gap after the last. Stacked, all start at 10 on tracks of their own, and the cursor moves
  // past the longest, to 13.
  const std::vector<Case> cases = {
      {"horizontal with a gap", {{"gap_s", 0.5}}, {10, 12.5, 14}, {0, 0, 0}, 17},
      {"vertical", {{"stack", "vertical"}}, {10, 10, 10}, {0, 1, 2}, 13},
      {"cursor kept", {{"advance_cursor", false}}, {10, 12, 13}, {0, 0, 0}, 10},
  };
  // One host per process: the cases run in turn on a cleared project.
  for (const auto& c : cases) {
    // Removes the items of the previous case, which would otherwise be counted in the positions
    // below.
    hosted.host->tracks().clear();
    hosted.host->set_cursor(10);
    const auto s = send(json::array({item("a.wav", 2), item("b.wav", 1), item("c.wav", 3)}), c.options);
    ASSERT_EQ(s.reply["placed"], 3) << c.name << s.reply;
    std::vector<double> positions;
    std::vector<size_t> tracks;
    // Walks the tracks rather than s.items because the track index of each item is needed too.
    for (size_t t = 0; t < hosted.host->tracks().size(); ++t) {
      for (auto& i : hosted.host->tracks()[t]->items) {
        positions.push_back(pos(i.get()));
        tracks.push_back(t);
      }
    }
    EXPECT_EQ(positions, c.positions) << c.name;
    EXPECT_EQ(tracks, c.tracks) << c.name;
    EXPECT_DOUBLE_EQ(hosted.host->cursor(), c.cursor_after) << c.name;
  }
}

TEST_F(Placing, SegmentLayoutsFollowTheRate) {
  struct Case {
    const char* name;
    json options;
    double rate;
    std::vector<double> positions;
    std::vector<double> lengths;
  };
  // The segments are 4 to 5 s and 1 to 2 s of the file. "keep" preserves their distance, 4 - 1 =
  // 3; "close" puts the next one after the first's length and the gap, 1 + 0.25; "interval" spaces
  // the starts 2 s apart. At rate 2 both distance and length are halved, to 1.5 and 0.5.
  const std::vector<Case> cases = {
      {"keep", {{"segments_layout", "keep"}}, 1, {0, 3}, {1, 1}},
      {"close", {{"segments_layout", "close"}, {"segments_gap_s", 0.25}}, 1, {0, 1.25}, {1, 1}},
      {"interval", {{"segments_layout", "interval"}, {"segments_interval_s", 2}}, 1, {0, 2}, {1, 1}},
      {"keep at rate 2", {{"segments_layout", "keep"}}, 2, {0, 1.5}, {0.5, 0.5}},
  };
  for (const auto& c : cases) {
    hosted.host->tracks().clear();
    hosted.host->set_cursor(0);
    // Given out of time order on purpose: the offsets expected below are {1, 4}, so segments are
    // placed by their start in the file.
    json segments = json::array({{{"start_s", 4}, {"end_s", 5}}, {{"start_s", 1}, {"end_s", 2}}});
    const auto s = send(json::array({item("seg.wav", 8, {{"segments", segments}, {"rate", c.rate}})}), c.options);
    // "placed" counts project items, so one entry with two segments gives 2.
    ASSERT_EQ(s.reply["placed"], 2) << c.name;
    std::vector<double> positions, lengths, offsets;
    for (auto* i : s.items) {
      positions.push_back(pos(i));
      lengths.push_back(i->values["D_LENGTH"]);
      offsets.push_back(i->takes[0]->values["D_STARTOFFS"]);
      EXPECT_EQ(i->takes[0]->values["D_PLAYRATE"], c.rate);
      // Pitch is not preserved, so playing at another rate changes it as well.
      EXPECT_EQ(i->takes[0]->values["B_PPITCH"], 0);
    }
    EXPECT_EQ(positions, c.positions) << c.name;
    EXPECT_EQ(lengths, c.lengths) << c.name;
    // Offsets are in the file's own seconds and stay the same at rate 2.
    EXPECT_EQ(offsets, (std::vector<double>{1, 4})) << c.name;
  }
}

TEST_F(Placing, OneSendIsOneUndoStepAndItsItemsAreTheOnlySelection) {
  hosted.host->set_cursor(0);
  send(json::array({item("a.wav", 1)}));
  const auto s = send(json::array({item("b.wav", 1), item("c.wav", 1)}));
  ASSERT_EQ(hosted.host->undo_blocks().size(), 2u);
  EXPECT_EQ(hosted.host->undo_blocks()[1].description, "Orvane: send");
  // Both insertions fall inside the one block.
  EXPECT_EQ(hosted.host->undo_blocks()[1].items_after - hosted.host->undo_blocks()[1].items_before, 2);
  EXPECT_EQ(hosted.host->open_undo_blocks(), 0);
  int selected = 0;
  for (auto* i : s.items) selected += i->selected ? 1 : 0;
  // The project holds three items by now; the one from the first send must have lost its
  // selection.
  EXPECT_EQ(selected, 2);
  // No track was selected: each send appended one at the end.
  EXPECT_EQ(hosted.host->tracks().size(), 2u);
}

// A name with visible text is kept with its outer spaces, while one of spaces only gives way to
// the file name. The range 2 to 6 becomes offset 2 and length 4; -4 to 99 is cut to the 3 s that
// the file has.
TEST_F(Placing, NamesIdsAndSectionsAreApplied) {
  const auto s = send(json::array({
      item("named.wav", 10, {{"name", " Door "}, {"id", "lib:7"}, {"start_s", 2}, {"end_s", 6}}),
      item("blank.wav", 3, {{"name", "  "}, {"start_s", -4}, {"end_s", 99}}),
  }));
  ASSERT_EQ(s.reply["placed"], 2) << s.reply;
  FakeItem* named = s.items[0];
  EXPECT_EQ(named->takes[0]->strings["P_NAME"], " Door ");
  EXPECT_EQ(named->takes[0]->strings["P_EXT:orvane_id"], "lib:7");
  // The id is stored on the item as well as on its take.
  EXPECT_EQ(named->strings["P_EXT:orvane_id"], "lib:7");
  EXPECT_EQ(named->takes[0]->values["D_STARTOFFS"], 2);
  EXPECT_EQ(named->values["D_LENGTH"], 4);
  FakeItem* blank = s.items[1];
  EXPECT_EQ(blank->takes[0]->strings["P_NAME"], "blank.wav");
  // Without an id the key is not written at all, not even as empty text.
  EXPECT_FALSE(blank->takes[0]->strings.count("P_EXT:orvane_id"));
  EXPECT_EQ(blank->values["D_LENGTH"], 3);
}

TEST_F(Placing, FailuresAreReportedPerItemAndTheRestIsPlaced) {
  const std::string empty = hosted.dir.write_sound("sounds/empty.wav", 0);
  // Six entries fail, each for a different reason, and the good one comes last to show that
  // failures do not stop the send. The second has both an empty path and a bad rate, and the path
  // is what gets reported. The late one starts at 5 s in a 2 s file, which leaves nothing to play.
  const auto s = send(json::array({
      "not an object",
      json{{"path", ""}, {"rate", -1}},
      item("fast.wav", 1, {{"rate", 0}}),
      json{{"path", hosted.dir.path() + "/missing.wav"}},
      json{{"path", empty}},
      item("late.wav", 2, {{"start_s", 5}}),
      item("good.wav", 1),
  }));
  EXPECT_EQ(s.reply["placed"], 1);
  std::vector<std::string> reasons;
  for (const auto& f : s.reply["failed"]) reasons.push_back(f["reason"]);
  // Compared as a list, so the failures must also come in the order of the request.
  EXPECT_EQ(reasons, (std::vector<std::string>{"unreadable item", "no file path", "invalid speed", "file not found",
                                               "cannot read the file", "empty range"}));
  EXPECT_EQ(hosted.host->live_sources(), 1);  // only the placed one is kept
}

TEST_F(Placing, NothingPreparedLeavesTheProjectUntouched) {
  hosted.host->set_cursor(3);
  const auto s = send(json::array({json{{"path", hosted.dir.path() + "/missing.wav"}}}));
  EXPECT_EQ(s.reply["placed"], 0);
  EXPECT_TRUE(hosted.host->undo_blocks().empty());
  // A track may be added only once there is something to put on it.
  EXPECT_TRUE(hosted.host->tracks().empty());
  EXPECT_EQ(hosted.host->cursor(), 3);
}

TEST_F(Placing, AHostThatRefusesNewTracksDoesNotLoopForEver) {
  // Stacking two sounds needs two tracks, and the host grants one: the first sound is placed and
  // the second is reported as failed.
  hosted.host->config().max_tracks = 1;
  const auto s = send(json::array({item("a.wav", 1), item("b.wav", 1)}), {{"stack", "vertical"}});
  EXPECT_EQ(s.reply["placed"], 1);
  ASSERT_EQ(s.reply["failed"].size(), 1u);
  EXPECT_EQ(s.reply["failed"][0]["reason"], "cannot open the file");
}

TEST_F(Placing, ACopyFolderInsideALibraryIsRefusedBeforeAnyCopy) {
  const std::string library = hosted.dir.path() + "/library";
  // Neither folder exists on disk, so the refusal has to work from the paths alone.
  const auto s = send(json::array({item("a.wav", 1)}), {{"copy_dir", library + "/sub"}, {"forbidden_dirs", {library}}});
  EXPECT_EQ(s.reply["code"], "forbidden_destination");
  EXPECT_EQ(s.reply["message"], "the copy destination " + library + "/sub is inside a library folder (" + library +
                                    "); nothing was copied or placed");
  // Creating the copy folder would have created its parent, the library, too.
  EXPECT_FALSE(std::filesystem::exists(library));
}

TEST_F(Placing, EveryReplaceDropRefusalLeavesTheProjectUnchanged) {
  struct Case {
    const char* name;
    json options;
  };
  // Even a replace_drop of the wrong type is a refused replace; it must not fall back to an
  // ordinary send, which would place a second copy.
  const std::vector<Case> cases = {
      {"replace with a relative copy folder", {{"copy_dir", "media"}, {"replace_drop", {{"arm", "a1"}, {"files", {"a.wav"}}}}}},
      {"replace of an unknown arm", {{"replace_drop", {{"arm", "a1"}, {"files", {"a.wav"}}}}}},
      {"replace given as a number", {{"replace_drop", 5}}},
  };
  for (const auto& c : cases) {
    const auto s = send(json::array({item("a.wav", 1)}), c.options);
    // The refusal is no protocol error: the reply is ok, and "replaced" tells the sender that
    // nothing happened.
    EXPECT_EQ(s.reply["ok"], true) << c.name;
    EXPECT_EQ(s.reply["replaced"], false) << c.name;
    EXPECT_EQ(s.reply["placed"], 0) << c.name;
    EXPECT_TRUE(hosted.host->all_items().empty()) << c.name;
    EXPECT_TRUE(hosted.host->undo_blocks().empty()) << c.name;
  }
}

TEST_F(Placing, PeaksAreBuiltOnTheTimer) {
  send(json::array({item("a.wav", 1), item("b.wav", 1)}));
  // The reply does not wait for the peaks, so the main thread has to be turned until both builds
  // are done.
  hosted.host->pump_until([&] { return hosted.host->peak_builds_finished() == 2; });
  EXPECT_EQ(hosted.host->peak_builds_finished(), 2);
}

TEST_F(Placing, PeaksStillToBuildAtUnloadAreGivenUpAndCounted) {
  // Set before the send, so that it holds for the builds which that send starts.
  hosted.host->config().peak_steps = std::numeric_limits<int>::max();  // none of them finishes, however long the timers run
  send(json::array({item("a.wav", 1), item("b.wav", 1), item("c.wav", 1)}));
  // Had a build finished already, the log at unload would count fewer than 3.
  ASSERT_EQ(hosted.host->peak_builds_finished(), 0);
  testing::internal::CaptureStderr();
  hosted.host->unload();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("ピーク: 終了するので、作る途中の 3 件をやめた"), std::string::npos) << log;
}

}  // namespace
}  // namespace orvane::reaper_testing
