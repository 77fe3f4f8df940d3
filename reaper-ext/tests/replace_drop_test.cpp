// A send that re-places REAPER's own drop of an armed drag, through the real
// extension in the fake host: the drop undone and placed again where REAPER
// put it as one step, REAPER's unused import copies removed, and every
// refusal leaving the project exactly as the drop left it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "reaper_ext_testing/hosted.h"
#include "test_support/program.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// What the project holds, to compare before and after a send.
struct ProjectView {
  // Both lists are compared in order, so a changed order of items or an extra undo step counts as
  // a change just as a missing item does.
  std::vector<std::string> guids;
  std::vector<std::string> undo;
  bool operator==(const ProjectView&) const = default;
};

// Kept apart from the gtest base so that the plain and the parameterised fixture can share it, and
// so that the functions in the refusal table can take it as an argument.
class Replacing {
 public:
  Replacing() { hosted.host->config().project_media_dir = hosted.dir.path() + "/media"; }

  std::string sound(const std::string& name, double seconds) {
    return hosted.dir.write_sound("sounds/" + name, seconds, name[0]);
  }
  std::string copies() const { return hosted.dir.path() + "/copies"; }
  std::string media() const { return hosted.dir.path() + "/media"; }

  // Arms `name` for the sounds and waits until the extension's copies are in.
  std::vector<std::string> arm(const std::string& name, const std::vector<std::string>& sounds) {
    // Arming answers before the copies are finished, so the second request is repeated until it
    // reports done; `r` keeps the last reply for the return below. The paths come back in the
    // order of `sounds`. If the copies never finish, the test is marked failed and the list is
    // empty.
    json items = json::array();
    for (const auto& s : sounds) items.push_back({{"path", s}});
    const json armed = hosted.request_json(
        {{"v", 1}, {"op", "drop_arm"}, {"arm", name}, {"items", items}, {"options", {{"copy_dir", copies()}}}});
    EXPECT_EQ(armed["ok"], true) << armed;
    json r;
    if (orvane::testing::eventually([&] {
          r = hosted.request_json({{"v", 1}, {"op", "drop_copies"}, {"arm", name}});
          return r["result"]["done"] == true;
        }))
      return r["result"]["copies"].get<std::vector<std::string>>();
    ADD_FAILURE() << "copies never finished";
    return {};
  }
  // `files` are the names the drop is said to consist of, which need not agree with `sounds`; the
  // refusal cases rely on that. `options` is taken by value so the two keys can be added to it.
  // Each item's id is built from its file name, which lets a test tell which sound an item came
  // from.
  json send(const std::string& arm, const std::vector<std::string>& sounds, const std::vector<std::string>& files,
            json options = json::object()) {
    json items = json::array();
    for (const auto& s : sounds) items.push_back({{"path", s}, {"id", "id:" + fs::path(s).filename().string()}});
    options["copy_dir"] = copies();
    options["replace_drop"] = {{"arm", arm}, {"files", files}};
    return hosted.request_json({{"v", 1}, {"op", "send"}, {"payload", {{"ticket", "t-r"}, {"items", items}, {"options", options}}}});
  }
  ProjectView view() {
    ProjectView v;
    for (auto* i : hosted.host->all_items()) v.guids.push_back(i->strings["GUID"]);
    for (const auto& b : hosted.host->undo_blocks()) v.undo.push_back(b.description);
    return v;
  }
  // REAPER's import: a copy of `source` written into the media folder.
  std::string import_copy(const std::string& source) {
    // Keeps the file name of `source`, so the import and the prepared copy differ only in their
    // folder, and replaces an earlier import of that name.
    fs::create_directories(media());
    const std::string to = media() + "/" + fs::path(source).filename().string();
    fs::copy_file(source, to, fs::copy_options::overwrite_existing);
    return to;
  }

  Hosted hosted;
};

class ReplaceDrop : public Replacing, public ::testing::Test {};

TEST_F(ReplaceDrop, TheDropIsUndoneAndPlacedAgainWhereReaperPutIt) {
  const std::string a = sound("a.wav", 2), b = sound("b.wav", 1);
  // Placed away from the drop at 4 s, so items placed at the cursor by mistake would show.
  hosted.host->set_cursor(1.5);
  const auto prepared = arm("d1", {a, b});
  // arm() returns an empty list on failure, so the size is checked before the copies are indexed.
  ASSERT_EQ(prepared.size(), 2u);
  // REAPER drops the copies on the second track at 4 s, importing them into
  // its media folder.
  hosted.host->drop_files({import_copy(prepared[0]), import_copy(prepared[1])}, 1, 4.0);
  // "A.WAV" must match a.wav: letter case in the dropped names does not count.
  const json reply = send("d1", {a, b}, {"A.WAV", "b.wav"}, {{"advance_cursor", true}});
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["replaced"], true) << reply;
  EXPECT_EQ(reply["placed"], 2);
  EXPECT_EQ(reply["warnings"], json::array());
  // REAPER's own step is gone and a single one stands in its place, so one undo takes back the
  // whole drop.
  EXPECT_EQ(view().undo, (std::vector<std::string>{"Orvane: send"}));
  const auto items = hosted.host->all_items();
  ASSERT_EQ(items.size(), 2u);
  for (auto* i : items) EXPECT_EQ(i->track, hosted.host->tracks()[1].get());
  EXPECT_EQ(items[0]->takes[0]->strings["P_EXT:orvane_id"], "id:a.wav");
  // The first item starts where REAPER dropped it and the second follows at its end: 4 + 2 = 6 s,
  // as a.wav lasts 2 s.
  EXPECT_DOUBLE_EQ(items[0]->values["D_POSITION"], 4.0);
  EXPECT_DOUBLE_EQ(items[1]->values["D_POSITION"], 6.0);
  // The new items play the extension's prepared copies, which is what leaves the imported ones
  // unused.
  EXPECT_EQ(items[0]->takes[0]->source->file, prepared[0]);
  // The cursor stays at 1.5 s although the send asked to advance it.
  EXPECT_DOUBLE_EQ(hosted.host->cursor(), 1.5);
  // REAPER's own import copies are no longer used.
  EXPECT_FALSE(fs::exists(media() + "/a.wav"));
  EXPECT_FALSE(fs::exists(media() + "/b.wav"));
  EXPECT_TRUE(fs::exists(prepared[0]));

  // The arm is used once.
  const ProjectView before = view();
  // A refused replacement is no error and does not fall back to a normal send, which would place
  // the sounds a second time beside the drop.
  const json again = send("d1", {a, b}, {"a.wav", "b.wav"});
  EXPECT_EQ(again["replaced"], false);
  EXPECT_EQ(again["warnings"], json::array({"the drop was left as REAPER inserted it (the drag was not armed, or its "
                                            "arm expired or was already used)"}));
  EXPECT_EQ(view(), before);
}

TEST_F(ReplaceDrop, NamesMatchTheirItemsWhateverTheOrderOfTheDrop) {
  const std::string a = sound("a.wav", 1), b = sound("b.wav", 1);
  const auto prepared = arm("d2", {a, b});
  // REAPER put b first on the track.
  hosted.host->drop_files({prepared[1], prepared[0]}, 0, 10.0);
  const json reply = send("d2", {a, b}, {"a.wav", "b.wav"});
  ASSERT_EQ(reply["replaced"], true) << reply;
  // The items stand in the order of the send, but each takes the position its own file had in the
  // drop: b was first at 10 s and lasts 1 s, so a sits at 11 s.
  const auto items = hosted.host->all_items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]->takes[0]->strings["P_EXT:orvane_id"], "id:a.wav");
  EXPECT_DOUBLE_EQ(items[0]->values["D_POSITION"], 11.0);
  EXPECT_DOUBLE_EQ(items[1]->values["D_POSITION"], 10.0);
  // The prepared copies are what the project plays: they stay.
  EXPECT_TRUE(fs::exists(prepared[0]));
  EXPECT_TRUE(fs::exists(prepared[1]));
}

TEST_F(ReplaceDrop, ASendThatArrivesBeforeReapersDropWaitsForIt) {
  const std::string a = sound("a.wav", 1);
  const auto prepared = arm("early", {a});
  json items = json::array({{{"path", a}}});
  json options{{"copy_dir", copies()}, {"replace_drop", {{"arm", "early"}, {"files", {"a.wav"}}}}};
  const std::string line =
      json{{"v", 1}, {"op", "send"}, {"payload", {{"items", items}, {"options", options}}}}.dump() + "\n";
  // The exchange blocks until the reply is in, and the reply needs the host's main thread, which
  // is this one. It therefore runs on another thread while this one ticks.
  auto reply = std::async(std::launch::async, [&] { return raw_exchange(hosted.socket(), line); });
  // A few turns of the host's main thread answer "not yet"; then REAPER drops.
  for (int i = 0; i < 20; ++i) {
    // Twenty turns of 5 ms take about 0.1 s, far less than the time a send is prepared to wait.
    hosted.host->tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  hosted.host->drop_files({prepared[0]}, 0, 2.0);
  // A wait of zero only polls the future; blocking on it here would stop the ticks the reply
  // depends on.
  hosted.host->pump_until([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const json r = json::parse(reply.get());
  EXPECT_EQ(r["replaced"], true) << r;
  EXPECT_EQ(view().undo, (std::vector<std::string>{"Orvane: send"}));
}

// REAPER may ask the user something (its import options) before it inserts
// the drop: the send waits past its usual 3 s while the dialog is open, and
// the drop that lands once the user has answered is replaced.
TEST_F(ReplaceDrop, ASendWaitsWhileReapersDialogAsksTheUser) {
  const std::string a = sound("a.wav", 1);
  const auto prepared = arm("asked", {a});
  json items = json::array({{{"path", a}}});
  json options{{"copy_dir", copies()}, {"replace_drop", {{"arm", "asked"}, {"files", {"a.wav"}}}}};
  const std::string line =
      json{{"v", 1}, {"op", "send"}, {"payload", {{"items", items}, {"options", options}}}}.dump() + "\n";
  // A disabled main window is how the open dialog shows. It is set before the request goes out, so
  // the send sees it from the start.
  hosted.host->config().main_window_enabled = false;
  auto reply = std::async(std::launch::async, [&] { return raw_exchange(hosted.socket(), line); });
  // Longer than the usual 3 s, so a send that ignored the dialog would have given up by then.
  const auto answered_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
  // Also ends when a reply comes early, so the assertion after it reports the failure at once.
  hosted.host->pump_until([&] {
    return std::chrono::steady_clock::now() >= answered_at ||
           reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  ASSERT_NE(reply.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the send stopped waiting";
  hosted.host->config().main_window_enabled = true;
  hosted.host->drop_files({prepared[0]}, 0, 2.0);
  hosted.host->pump_until([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const json r = json::parse(reply.get());
  EXPECT_EQ(r["replaced"], true) << r;
  std::string log;
  // Searches the whole run folder, so the test does not depend on where below it the log is kept.
  for (const auto& entry : fs::recursive_directory_iterator(hosted.dir.path() + "/run"))
    if (entry.path().filename() == "ext.log") log += orvane::testing::read_text(entry.path());
  const std::string said = "置き直し asked: REAPER の問いに利用者が答えるのを待つ";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  // The first and the last match are the same when the line was written once, however often the
  // waiting send looked again. Both would also be equal if it were missing, which the check before
  // rules out.
  EXPECT_EQ(log.find(said), log.rfind(said)) << "said once";
}

struct RefusalCase {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters and
  // digits.
  const char* name;
  int sounds;                 // sent sounds
  int files;                  // entries of `files`
  // Runs between the arming and the send, and gets the prepared copies in the order of the sounds.
  std::function<void(Replacing&, const std::vector<std::string>&)> after_arm;  // what REAPER did
  std::string reason;
  // False where the undo has already changed the project and the redo fails, so the drop cannot be
  // brought back.
  bool project_kept = true;   // the project is as the drop left it
  bool earlier_step = false;  // the project has an undo step before the arm
};

// gtest finds this by its name and the argument's type, so it has to stay in the namespace of
// RefusalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ReplaceDropRefusal : public Replacing, public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ReplaceDropRefusal, LeavesTheDropAsReaperInsertedIt) {
  const RefusalCase& c = GetParam();
  std::vector<std::string> sounds;
  for (int i = 0; i < c.sounds; ++i) sounds.push_back(sound("s" + std::to_string(i) + ".wav", 1));
  // A drop without files adds an undo step but no items. It has to come before the arming, so that
  // it counts as history from before the drag.
  if (c.earlier_step) hosted.host->drop_files({}, 0, 0);
  const auto prepared = arm("r", sounds);
  c.after_arm(*this, prepared);
  // Taken after REAPER's part and before the send: "unchanged" means the drop is still there, not
  // that the project is back to its state before the drag.
  const ProjectView before = view();
  std::vector<std::string> files;
  for (int i = 0; i < c.files; ++i) files.push_back("s" + std::to_string(i) + ".wav");
  const json reply = send("r", sounds, files);
  // The request itself succeeds; the refusal is told by `replaced`, a count of 0 and the warning
  // with its reason.
  ASSERT_EQ(reply["ok"], true) << reply;
  EXPECT_EQ(reply["replaced"], false);
  EXPECT_EQ(reply["placed"], 0);
  EXPECT_EQ(reply["warnings"], json::array({"the drop was left as REAPER inserted it (" + c.reason + ")"}));
  if (c.project_kept) {
    EXPECT_EQ(view(), before);
  }
}

void reaper_drops(Replacing& r, const std::vector<std::string>& files) { r.hosted.host->drop_files(files, 0, 0); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceDropRefusal,
    ::testing::Values(
        RefusalCase{"FilesFewerThanSounds", 3, 2, reaper_drops, "the drop names 2 files for 3 sounds"},
        RefusalCase{"MoreItemsThanFiles", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // The second copy is dropped twice, which makes three items for two names,
                      // so they cannot be paired.
                      r.hosted.host->drop_files({p[0], p[1], p[1]}, 0, 0);
                    },
                    "REAPER inserted 3 items for 2 files"},
        RefusalCase{"NothingInserted", 2, 2, [](Replacing&, const std::vector<std::string>&) {},
                    "REAPER did not insert any item"},
        RefusalCase{"NoUndoStep", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // Items appear but no undo step does, and the project has no earlier one, so
                      // there is nothing that could be undone.
                      for (const auto& f : p) r.hosted.host->add_item(f);
                    },
                    "REAPER left no undo step for the drop"},
        RefusalCase{"NoNewUndoStep", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // The same items as in the case before, but here a step from before the
                      // arming exists. Undoing that one would take back the user's earlier work
                      // instead of the drop.
                      for (const auto& f : p) r.hosted.host->add_item(f);
                    },
                    "no new undo step since the drag started", true, true},
        RefusalCase{"OwnSendIsLast", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // An ordinary send after the arming leaves a new step with the extension's
                      // own name, which must not be mistaken for REAPER's drop and undone.
                      json items = json::array();
                      for (const auto& f : p) items.push_back({{"path", f}});
                      r.hosted.request_json({{"v", 1}, {"op", "send"}, {"payload", {{"items", items}}}});
                    },
                    "the last undo step is a Orvane send, not REAPER's drop"},
        RefusalCase{"UndoFails", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // The undo is tried during the send, so the drop itself still goes through
                      // normally.
                      r.hosted.host->config().undo_fails = true;
                      reaper_drops(r, p);
                    },
                    "REAPER could not undo its drop"},
        RefusalCase{"UndoLeavesAnItemAndIsRedone", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // The undo reports success but leaves one item behind. The comparison with
                      // the items from before the drag notices it, and the redo brings the drop
                      // back, so the project must look untouched.
                      r.hosted.host->config().undo_keeps_an_item = true;
                      reaper_drops(r, p);
                    },
                    "undoing REAPER's drop did not give back the items from before the drag, so it was redone"},
        RefusalCase{"UndoLeavesAnItemAndRedoFails", 2, 2,
                    [](Replacing& r, const std::vector<std::string>& p) {
                      // With the redo failing too, the project stays half undone; the warning then
                      // tells the user how to get the drop back by hand.
                      r.hosted.host->config().undo_keeps_an_item = true;
                      r.hosted.host->config().redo_fails = true;
                      reaper_drops(r, p);
                    },
                    "undoing REAPER's drop did not give back the items from before the drag, and redoing it "
                    "failed; use Edit > Redo in REAPER",
                    false}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::reaper_testing
