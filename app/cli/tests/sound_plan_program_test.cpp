// update sounds --plan and update libraries --autotag-ucs end to end: the
// real `orvane` against a running headless program holding two libraries.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

using Json = nlohmann::json;
using Profile = testing::TwoLibraryProfile;

// Each rating check builds on the step before it: door.wav starts at 0, stays 0 after the dry run,
// becomes 3 after the run and returns to 0 with the undo. The refused plan is then judged against
// that 0, so the steps cannot be reordered freely.
TEST(SoundPlanProgram, APlanIsOneUndoStepAndAFailingOpChangesNothing) {
  Profile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  // An answering pipe does not yet show that commands succeed, so a second wait polls a small
  // search until it exits with 0. Everything after relies on both.
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  // The plan refers to this collection and this tag by name, so both are created first. Being
  // earlier steps of their own, they are not what the single undo below takes back.
  ASSERT_EQ(p.orvane({"create", "collection", "--name", "Picks"}).code, 0);
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Delivery"}).code, 0);

  // The selections overlap on purpose: door.wav is in library Foley and also matches the query, so
  // two ops touch it.
  const std::string plan = R"({"ops":[{"op":"rating_set","select":{"in":"library:Foley"},"rating":3},
      {"op":"tag_apply","select":{"q":"door"},"tags":["Delivery"]},
      {"op":"collection_add_items","target":"collection:Picks","select":{"in":"library:Ambience"}}]})";
  auto dry = p.orvane({"update", "sounds", "--plan", plan, "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
  EXPECT_EQ(Json::parse(dry.out)["result"]["ops"][0]["changed"], 3) << dry.out;
  EXPECT_EQ(p.ratings()["door.wav"], 0);

  auto real = p.orvane({"update", "sounds", "--plan", plan});
  ASSERT_EQ(real.code, 0) << real.out << real.err;
  auto result = Json::parse(real.out)["result"];
  EXPECT_EQ(result["undo_available"], true) << real.out;
  // Results stand in plan order and count from zero, so index 2 is the collection op, which
  // reports "added" for the one Ambience sound.
  EXPECT_EQ(result["ops"][2]["added"], 1) << real.out;
  EXPECT_EQ(p.ratings()["door.wav"], 3);
  std::ifstream log(p.data / "logs" / "cli-operations.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The log sums over the ops, not over distinct sounds: 3 rated + 1 tagged + 1 collected = 5,
  // although only 4 different sounds are involved.
  EXPECT_NE(text.find("plan=sounds ops=3 matched=5 changed=5 recorded_ops=3"), std::string::npos) << text;

  ASSERT_EQ(p.orvane({"undo"}).code, 0);
  EXPECT_EQ(p.ratings()["door.wav"], 0) << "one undo takes the whole plan back";

  // The second op names a tag that does not exist: the first is not made.
  auto refused = p.orvane({"update", "sounds", "--plan", R"({"ops":[{"op":"rating_set","select":{"in":"library:Foley"},"rating":5},
      {"op":"tag_apply","select":{"q":"door"},"tags":["Nowhere"]}]})"});
  EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
  // The message counts ops from one, unlike the JSON array, so "op 2" is the element at index 1.
  EXPECT_NE(refused.out.find("op 2 (tag_apply): no tag at: Nowhere"), std::string::npos) << refused.out;
  // The first op is valid by itself and would have left a 5 here. A 0 shows that a bad later op
  // holds back the earlier ones too.
  EXPECT_EQ(p.ratings()["door.wav"], 0);
}

// Later ops see what earlier ops of the plan did: for every kind of op, two
// overlapping ops count in a dry run exactly what the run then changes.
TEST(SoundPlanProgram, ADryRunCountsOverlappingOpsAsTheRunChangesThem) {
  // One profile and one program serve all the cases, so each case has to leave the catalogue as it
  // found it.
  Profile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  ASSERT_EQ(p.orvane({"create", "collection", "--name", "Picks"}).code, 0);
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Delivery"}).code, 0);
  // The parent must exist before the child. The plans below then address this tag by its path,
  // Delivery/Late.
  auto late = p.orvane({"create", "tag", "--name", "Late", "--parent", "tag:Delivery"});
  ASSERT_EQ(late.code, 0) << late.out << late.err;

  // q rain: rain_01, rain "heavy" (Foley) and rain forest (Ambience);
  // library Foley: rain_01, rain "heavy" and door. Two sounds are in both.
  const std::string rain = R"("select":{"q":"rain"})", foley = R"("select":{"in":"library:Foley"})";
  struct Case {
    std::string name, first, second;
  };
  // In the first case the rain op sets three sounds to 4, two of them in Foley, so the Foley op
  // finds only door.wav left to change. A dry run that judged each op against the untouched
  // catalogue would predict 3 there instead of 1.
  const std::vector<Case> cases = {
      {"rating to the same value", R"({"op":"rating_set",)" + rain + R"(,"rating":4})",
       R"({"op":"rating_set",)" + foley + R"(,"rating":4})"},
      {"rating to another value", R"({"op":"rating_set",)" + rain + R"(,"rating":4})",
       R"({"op":"rating_set",)" + foley + R"(,"rating":2})"},
      {"tag applied twice", R"({"op":"tag_apply",)" + rain + R"(,"tags":["Delivery"]})",
       R"({"op":"tag_apply",)" + foley + R"(,"tags":["Delivery"]})"},
      {"tag applied, then removed", R"({"op":"tag_apply",)" + rain + R"(,"tags":["Delivery"]})",
       R"({"op":"tag_remove",)" + foley + R"(,"tags":["Delivery"]})"},
      {"child, then its parent detaching it", R"({"op":"tag_apply",)" + rain + R"(,"tags":["Delivery/Late"]})",
       R"({"op":"tag_apply",)" + foley + R"(,"tags":["Delivery"]})"},
      {"parent, then its child detaching it", R"({"op":"tag_apply",)" + rain + R"(,"tags":["Delivery"]})",
       R"({"op":"tag_apply",)" + foley + R"(,"tags":["Delivery/Late"]})"},
      {"members added twice", R"({"op":"collection_add_items","target":"collection:Picks",)" + rain + "}",
       R"({"op":"collection_add_items","target":"collection:Picks",)" + foley + "}"},
      {"members added, then removed", R"({"op":"collection_add_items","target":"collection:Picks",)" + rain + "}",
       R"({"op":"collection_remove_items","target":"collection:Picks",)" + foley + "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plan = R"({"ops":[)" + c.first + "," + c.second + "]}";
    // The dry run has to come first: after the real run the same plan would start from changed
    // sounds and the counts could not be compared.
    auto dry = p.orvane({"update", "sounds", "--plan", plan, "--dry-run"});
    ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
    auto real = p.orvane({"update", "sounds", "--plan", plan});
    ASSERT_EQ(real.code, 0) << real.out << real.err;
    auto predicted = Json::parse(dry.out)["result"], made = Json::parse(real.out)["result"];
    ASSERT_EQ(predicted["ops"].size(), 2u) << dry.out;
    for (std::size_t op = 0; op < 2; ++op) EXPECT_EQ(predicted["ops"][op], made["ops"][op]) << "op " << op + 1;
    // The totals are compared one by one rather than as whole results, which keeps fields tied to
    // the kind of run, such as dry_run or undo_available, out of the comparison.
    for (const char* key : {"matched", "changed", "unchanged", "auto_detached"}) EXPECT_EQ(predicted[key], made[key]) << key;
    // Restores the starting state for the next case. Without it, the sounds tagged in "tag applied
    // twice" would still carry Delivery when the following case applies it.
    auto undone = p.orvane({"undo"});
    ASSERT_EQ(undone.code, 0) << undone.out << undone.err;
  }
}

TEST(SoundPlanProgram, AutotagCountsOnADryRunAndRunsOnItsOwn) {
  Profile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  auto alone = p.orvane({"update", "libraries", "library:Foley", "--autotag-ucs", "--top", "libraries"});
  EXPECT_EQ(alone.code, 2) << alone.out << alone.err;
  EXPECT_NE(alone.out.find("--autotag-ucs runs on its own; it does not combine with --top"), std::string::npos) << alone.out;

  // Foley is named twice on purpose: three arguments must give a matched count of 2, so a repeated
  // library counts once.
  auto dry = p.orvane({"update", "libraries", "library:Foley", "library:Ambience", "library:Foley", "--autotag-ucs", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
  auto result = Json::parse(dry.out)["result"];
  EXPECT_EQ(result["matched"], 2) << dry.out;
  EXPECT_EQ(result["dry_run"], true);
  EXPECT_TRUE(result["ucs_sounds"].is_number()) << dry.out;

  auto real = p.orvane({"update", "libraries", "library:Foley", "--autotag-ucs"});
  ASSERT_EQ(real.code, 0) << real.out << real.err;
  auto ran = Json::parse(real.out)["result"];
  // Compared with an explicit empty array because a default Json is null, which does not equal [].
  EXPECT_EQ(ran["failed_libraries"], Json::array()) << real.out;
  EXPECT_EQ(ran["cancelled"], false);
}

}  // namespace
}  // namespace orvane::cli
