// Armed drags through the real extension in the fake host: the copies made
// ahead of the drop, the names and their reuse, the table of eight, and the
// clean-up that keeps what a project uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "reaper_ext_testing/hosted.h"
#include "test_support/program.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class DropArming : public ::testing::Test {
 protected:
  json arm(const std::optional<std::string>& name, const json& items, json options = json::object()) {
    if (!options.contains("copy_dir")) options["copy_dir"] = copies();
    json r{{"v", 1}, {"op", "drop_arm"}, {"items", items}, {"options", options}};
    if (name) r["arm"] = *name;
    return hosted.request_json(r);
  }
  json copies_of(const std::string& name) {
    return hosted.request_json({{"v", 1}, {"op", "drop_copies"}, {"arm", name}});
  }
  // Polls until the copy thread has stored its result.
  json finished_copies(const std::string& name) {
    json r;
    if (orvane::testing::eventually([&] {
          r = copies_of(name);
          return r.value("ok", false) && r["result"]["done"] == true;
        }))
      return r["result"];
    ADD_FAILURE() << "copies never finished: " << r;
    return r;
  }
  json disarm(const std::string& name) {
    return hosted.request_json({{"v", 1}, {"op", "drop_disarm"}, {"arm", name}});
  }
  json item(const std::string& file) { return json{{"path", hosted.dir.write_sound("sounds/" + file, 0.5, file[0])}}; }
  std::string copies() const { return hosted.dir.path() + "/copies"; }

  Hosted hosted;
};

TEST_F(DropArming, CopiesArePreparedAndTheUnusedOnesGoAtDisarm) {
  const json items = json::array({item("a.wav"), item("b.wav"), json{{"path", hosted.dir.path() + "/gone.wav"}}});
  const json armed = arm("drag-1", items);
  ASSERT_EQ(armed["ok"], true) << armed;
  EXPECT_EQ(armed["result"], (json{{"arm", "drag-1"}, {"copies", nullptr}}));
  const json done = finished_copies("drag-1");
  EXPECT_EQ(done["copies"], json::array({copies() + "/a.wav", copies() + "/b.wav", nullptr}));
  EXPECT_EQ(done["warnings"], json::array({hosted.dir.path() + "/gone.wav: file not found"}));
  // The same answer can be fetched again.
  EXPECT_EQ(finished_copies("drag-1"), done);

  // The host's drop used a's copy; b's copy has peak files beside it.
  hosted.host->add_item(copies() + "/a.wav");
  fs::create_directories(copies() + "/peaks");
  std::ofstream(copies() + "/b.wav.reapeaks") << "p";
  std::ofstream(copies() + "/peaks/b.wav.reapeaks") << "p";
  const json gone = disarm("drag-1");
  ASSERT_EQ(gone["ok"], true) << gone;
  EXPECT_EQ(gone["result"], (json{{"removed", 1}, {"warnings", json::array()}}));
  EXPECT_TRUE(fs::exists(copies() + "/a.wav"));
  EXPECT_FALSE(fs::exists(copies() + "/b.wav"));
  EXPECT_FALSE(fs::exists(copies() + "/b.wav.reapeaks"));
  EXPECT_FALSE(fs::exists(copies() + "/peaks/b.wav.reapeaks"));
  EXPECT_TRUE(fs::exists(hosted.dir.path() + "/sounds/b.wav"));
  // Disarmed: the arm and its answer are gone; a second disarm does nothing.
  EXPECT_EQ(copies_of("drag-1")["message"], "unknown arm \"drag-1\"");
  EXPECT_EQ(disarm("drag-1")["result"], (json{{"removed", 0}, {"warnings", json::array()}}));
}

TEST_F(DropArming, NamesAreGeneratedUniqueAndAUsedNameIsRefused) {
  const json first = arm(std::nullopt, json::array());
  const json second = arm(std::nullopt, json::array());
  ASSERT_EQ(first["ok"], true) << first;
  const std::string a = first["result"]["arm"], b = second["result"]["arm"];
  EXPECT_NE(a, b);
  EXPECT_EQ(std::count(a.begin(), a.end(), '-'), 2) << a;
  EXPECT_EQ(finished_copies(a), (json{{"copies", json::array()}, {"done", true}, {"warnings", json::array()}}));
  const json again = arm(a, json::array());
  EXPECT_EQ(again["code"], "host_error");
  EXPECT_EQ(again["message"], "the arm \"" + a + "\" is already in use");
}

TEST_F(DropArming, OnlyEightArmsAreKeptButEveryAnswerStays) {
  ASSERT_EQ(arm("old", json::array({item("old.wav")}))["ok"], true);
  ASSERT_EQ(finished_copies("old")["copies"].size(), 1u);
  for (int n = 1; n <= 8; ++n) ASSERT_EQ(arm("n" + std::to_string(n), json::array())["ok"], true);
  // The oldest arm is gone, its answer is not; without the arm its prepared
  // copy is no longer known, so disarming leaves it.
  EXPECT_EQ(copies_of("old")["result"]["done"], true);
  EXPECT_EQ(disarm("old")["result"]["removed"], 0);
  EXPECT_TRUE(fs::exists(copies() + "/old.wav"));
}

TEST_F(DropArming, ACopyFolderInsideALibraryCopiesNothing) {
  const std::string library = hosted.dir.path() + "/library";
  fs::create_directories(library);
  const json armed = arm("lib", json::array({item("a.wav")}),
                         json{{"copy_dir", library + "/copies"}, {"forbidden_dirs", json::array({library})}});
  ASSERT_EQ(armed["ok"], true) << armed;
  const json done = finished_copies("lib");
  EXPECT_EQ(done["copies"], json::array({nullptr}));
  EXPECT_EQ(done["warnings"], json::array({"the copy destination " + library + "/copies is inside a library folder (" +
                                           library + "); nothing was copied"}));
  EXPECT_FALSE(fs::exists(library + "/copies"));
}

TEST_F(DropArming, ACopyThatIsTheDraggedFileItselfIsNeverDeleted) {
  // The sound already lies in the copy folder: its "copy" is the file itself.
  const std::string inside = hosted.dir.write_sound("copies/here.wav", 0.5);
  const json armed = arm("self", json::array({json{{"path", inside}}, item("fresh.wav")}));
  ASSERT_EQ(armed["ok"], true) << armed;
  EXPECT_EQ(finished_copies("self")["copies"], json::array({inside, copies() + "/fresh.wav"}));
  EXPECT_EQ(disarm("self")["result"]["removed"], 1);
  EXPECT_TRUE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(copies() + "/fresh.wav"));
}

struct MissingCase {
  const char* missing;
  const char* message;
};

// One host per process: the extension stays pinned after its unload.
class DropArmingHost : public ::testing::TestWithParam<MissingCase> {};

TEST_P(DropArmingHost, AHostWithoutTheUndoFunctionsCannotArm) {
  HostConfig config;
  config.missing = {GetParam().missing};
  Hosted hosted(config);
  const json armed = hosted.request_json({{"v", 1}, {"op", "drop_arm"}, {"arm", "x"}, {"items", json::array()}});
  EXPECT_EQ(armed["code"], "host_error") << armed;
  EXPECT_EQ(armed["message"], GetParam().message);
  // Nothing was recorded.
  EXPECT_EQ(hosted.request_json({{"v", 1}, {"op", "drop_copies"}, {"arm", "x"}})["code"], "bad_request");
}

INSTANTIATE_TEST_SUITE_P(Missing, DropArmingHost,
                         ::testing::Values(MissingCase{"Undo_DoRedo2", "this REAPER lacks Undo_DoRedo2"},
                                         MissingCase{"GetProjectStateChangeCount",
                                                     "this REAPER lacks GetProjectStateChangeCount"}));

}  // namespace
}  // namespace orvane::reaper_testing
