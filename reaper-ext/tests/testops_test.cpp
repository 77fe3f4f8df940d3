// The test operations through the real extension, switched on by
// ORVANE_REAPER_EXT_TEST=1: preparing the project (bounded when the host
// refuses tracks), inserting and selecting items, setting values, the state
// snapshot and the failures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;

class TestOps : public testing::Test {
 protected:
  // The switch is read at load; the tests after these load without it.
  ~TestOps() override { ::unsetenv("ORVANE_REAPER_EXT_TEST"); }
  static HostConfig config() {
    ::setenv("ORVANE_REAPER_EXT_TEST", "1", 1);
    HostConfig c;
    c.max_tracks = 3;
    return c;
  }
  json op(json r) {
    r["v"] = 1;
    return hosted.request_json(r);
  }
  Hosted hosted{config()};
};

TEST_F(TestOps, PrepareInsertSelectSetAndLookAtTheProject) {
  const std::string a = hosted.dir.write_sound("a.wav", 2);
  // More tracks than the host allows, and a clear the host cannot finish:
  // both stop instead of looping on the host's main thread.
  json prep = op({{"op", "test_prep"}, {"tracks", 10}, {"cursor", 4.5}, {"select", 1}, {"undo_point", "prep"}});
  ASSERT_EQ(prep["ok"], true) << prep;
  EXPECT_EQ(prep["result"]["tracks"], 3);
  EXPECT_EQ(prep["result"]["cursor"], 4.5);
  EXPECT_EQ(prep["result"]["selected_track"], 1);
  EXPECT_EQ(prep["result"]["undo_next"], "prep");
  EXPECT_EQ(op({{"op", "test_prep"}, {"clear", true}})["ok"], true);

  json inserted = op({{"op", "test_insert"}, {"items", {{{"file", a}, {"track", 1}, {"pos", 3}}, {{"file", "/gone.wav"}, {"track", 0}}}}});
  EXPECT_EQ(inserted["result"], (json{{"inserted", 1}}));
  EXPECT_EQ(op({{"op", "test_select"}, {"items", {0}}})["result"], (json{{"selected", 1}}));
  EXPECT_EQ(op({{"op", "test_set"}, {"index", 0}, {"item", {{"D_FADEINLEN", 0.25}}}, {"take", {{"D_PLAYRATE", 2}}}})["ok"], true);
  const json state = op({{"op", "test_state"}})["result"];
  ASSERT_EQ(state["items"].size(), 1u);
  const json& item = state["items"][0];
  EXPECT_EQ(item["track"], 1);
  EXPECT_EQ(item["pos"], 3.0);
  EXPECT_EQ(item["len"], 2.0);
  EXPECT_EQ(item["fadein"], 0.25);
  EXPECT_EQ(item["playrate"], 2.0);
  EXPECT_EQ(item["selected"], true);
  EXPECT_EQ(item["source"], a);
  EXPECT_EQ(state["undo_next"], "Insert media items");
  EXPECT_EQ(state["status"], "Orvane: connected");
  EXPECT_EQ(state["actions"][0]["named"], "_ORVANE_SHOW_IN_LIBRARY");
  EXPECT_TRUE(state["menu"].is_null());  // the Extensions menu was not built
}

TEST_F(TestOps, FailuresNameWhatWasWrong) {
  struct Case {
    json request;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{{"op", "test_set"}, {"index", -1}}, "index"},
      {{{"op", "test_set"}, {"index", 0}}, "no item 0"},
      {{{"op", "test_select"}, {"items", {"a"}}}, "items must be numbers"},
      {{{"op", "test_insert"}, {"items", {{{"track", 0}}}}}, "items[].file"},
      {{{"op", "test_insert"}, {"items", {{{"file", "/a"}, {"track", 1.5}}}}}, "items[].track"},
      {{{"op", "test_command"}}, "id or name"},
      {{{"op", "test_command"}, {"name", "_NOTHING"}}, "unknown command"},
      {{{"op", "test_nothing"}}, "unknown test op test_nothing"},
  };
  for (const auto& c : cases) {
    const json r = op(c.request);
    EXPECT_EQ(r["code"], "bad_request") << c.request;
    EXPECT_EQ(r["message"], c.message) << c.request;
  }
}

}  // namespace
}  // namespace orvane::reaper_testing
