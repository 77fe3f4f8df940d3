// update library --confirm-removals: refused without --yes, handed to the
// watcher with it, and the watcher's answer as the reply.
#include "cli/removal_confirm.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

namespace orvane::cli {
namespace {

using infra::watch::RemovalConfirmation;
using Kind = RemovalConfirmation::Kind;

// The sink's lambda captures this, so a copied or moved Captured would still append to the frames
// of the original. Keep it in place once built, as Fixture does by holding it as a member.
struct Captured {
  std::vector<std::string> frames;
  FrameSink sink{[this](std::string_view b) -> Result<void, std::string> {
                   frames.emplace_back(b);
                   return {};
                 },
                 std::chrono::hours(1)};
  CmdReply reply{sink};
  SortedJson result() const {
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. With no frame the result is a default SortedJson, so frames[0] is never
    // read from an empty vector.
    EXPECT_EQ(frames.size(), 1u);
    return frames.empty() ? SortedJson() : SortedJson::parse(frames[0])["result"];
  }
};

struct Fixture {
  orvane::testing::TempDir dir;
  infra::database::WriteGate gate;
  domain::mutation::UndoHistory history;
  // Only id 2, "Ambience" in the list below, is held. Id 1, "Foley", exists without a hold. The
  // text is what a dry run must give back as sync_held.
  std::map<std::uint32_t, std::string> held{{2, "25 件のうち 25 件"}};
  std::vector<std::uint32_t> confirmed;
  std::vector<std::uint32_t> counted;  // dry runs handed to the watcher
  RemovalConfirmation answer{Kind::Applied, 25, ""};

  // The runner is new on each call, but held, confirmed, counted and out carry over. Since
  // result() expects exactly one frame, a test that reads it uses a fresh Fixture for each
  // successful run.
  Result<void, CmdError> run(std::string ref, FlagMap flags) {
    ChangeEnvironment env;
    env.gate = &gate;
    env.history = &history;
    env.logs_folder = dir.path() / "logs";
    ChangeRunner runner(env);
    runner.add(update_library_descriptor([this] {
      RemovalConfirmSteps s;
      s.libraries = [] {
        return Result<std::vector<LibraryName>, CmdError>(
            std::vector<LibraryName>{{1, "u1", "Foley"}, {2, "u2", "Ambience"}});
      };
      // Returns a copy of the map as it stands at the call, so a call made after an applied
      // confirmation no longer lists the library.
      s.held = [this] { return held; };
      // The id is recorded before the answer is chosen, so a Busy or StillHeld answer still counts
      // as having reached the watcher.
      s.confirm = [this](std::uint32_t id, bool dry_run) -> std::optional<RemovalConfirmation> {
        (dry_run ? counted : confirmed).push_back(id);
        // Only a real run that is Applied lifts the hold; a dry run gets the same answer and count
        // but leaves the map alone.
        if (answer.kind == Kind::Applied && !dry_run) held.erase(id);
        return answer;
      };
      return s;
    }));
    CmdRequest r;
    r.verb = "update";
    r.target = "library";
    r.refs = {std::move(ref)};
    r.flags = std::move(flags);
    return runner.run(r, out.reply);
  }
  Captured out;
};

const FlagMap kConfirm{{"confirm-removals", {"true"}}, {"yes", {"true"}}};

TEST(RemovalConfirm, TheHoldIsLiftedOnlyWithYesAndTheRemovalsAreReported) {
  Fixture f;
  // A refusal: without --yes nothing reaches the watcher and the hold stays.
  auto refused = f.run("library:Ambience", {{"confirm-removals", {"true"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "confirmRequired");
  EXPECT_TRUE(f.confirmed.empty());
  EXPECT_TRUE(f.held.count(2));

  // A dry run asks the watcher what the confirmation would remove, shows the
  // hold and changes nothing.
  Fixture dry;
  // There is no yes flag here: a dry run must succeed without it. The reference is by id, where
  // the runs around it use the name.
  ASSERT_TRUE(dry.run("library:#2", {{"confirm-removals", {"true"}}, {"dry-run", {"true"}}}));
  EXPECT_TRUE(dry.confirmed.empty());
  EXPECT_EQ(dry.counted, std::vector<std::uint32_t>{2});
  EXPECT_EQ(dry.out.result()["removed"], 25);
  EXPECT_EQ(dry.out.result()["dry_run"], true);
  EXPECT_EQ(dry.out.result()["sync_held"], "25 件のうち 25 件");
  EXPECT_TRUE(dry.held.count(2));

  Fixture yes;
  ASSERT_TRUE(yes.run("library:Ambience", kConfirm));
  EXPECT_EQ(yes.confirmed, std::vector<std::uint32_t>{2});
  const SortedJson r = yes.out.result();
  EXPECT_EQ(r["id"], 2);
  EXPECT_EQ(r["uuid"], "u2");
  EXPECT_EQ(r["removed"], 25);
  // One change is reported although 25 were removed, so the two numbers must not be mixed up.
  EXPECT_EQ(r["changed"], 1);
  EXPECT_TRUE(r["sync_held"].is_null());
  EXPECT_FALSE(yes.held.count(2));
}

TEST(RemovalConfirm, AnswersThatRemoveNothing) {
  struct Case {
    const char* name;
    std::string ref;
    FlagMap flags;
    // With none, the fixture keeps its default Applied answer, so a case that wrongly got through
    // would lift the hold on id 2 and fail below.
    std::optional<RemovalConfirmation> answer;  // none: the library is not held
    std::string code;                           // empty: a reply that removed nothing
    bool reaches_watcher;
    // Left empty, it matches every message, since find("") returns 0.
    std::string says = {};                      // part of the refusal's message
  };
  FlagMap dry_run = kConfirm;
  dry_run["dry-run"] = {"true"};
  FlagMap with_name = kConfirm;
  with_name["name"] = {"New"};
  const Case cases[] = {
      {"a library that is not held", "library:Foley", kConfirm, std::nullopt, "", false},
      {"the folder still cannot be read", "library:#2", kConfirm,
       RemovalConfirmation{Kind::StillHeld, 0, "root unreadable"}, "unreadable", true},
      {"another scan has the library", "library:#2", kConfirm,
       RemovalConfirmation{Kind::Busy, 0, ""}, "busy", true},
      {"another folder stands at the library's path", "library:#2", kConfirm,
       RemovalConfirmation{Kind::NotConnected, 0, "別のファイルシステム"}, "unreadable", true,
       "storage is not connected, so nothing was removed"},
      {"the same, as a dry run", "library:#2", dry_run,
       RemovalConfirmation{Kind::NotConnected, 0, "別のファイルシステム"}, "unreadable", true,
       "storage is not connected, so nothing was removed"},
      {"an unknown library", "library:#9", kConfirm, std::nullopt, "notFound", false},
      {"not a library reference", "tag:#2", kConfirm, std::nullopt, "badArgs", false},
      {"combined with another change", "library:#2", with_name, std::nullopt, "badArgs", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (c.answer) f.answer = *c.answer;
    auto r = f.run(c.ref, c.flags);
    // Real and dry calls are added together, so one check covers both kinds and also catches a
    // second call.
    EXPECT_EQ(f.confirmed.size() + f.counted.size(), c.reaches_watcher ? 1u : 0u);
    EXPECT_TRUE(f.held.count(2)) << "the hold stays";
    if (c.code.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(f.out.result()["removed"], 0);
    } else {
      // A failed ASSERT leaves the whole test, so the cases after it do not run.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, c.code);
      EXPECT_NE(r.error().message.find(c.says), std::string::npos) << r.error().message;
    }
  }
}

}  // namespace
}  // namespace orvane::cli
