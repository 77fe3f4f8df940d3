// The tree verbs end to end: the real command line against a headless
// running program, with --dry-run, --yes, undo and redo.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>
#include <sstream>
#include <tuple>

#include "database/connection.h"
#include "platform/local_socket.h"
#include "test_support/program.h"

namespace orvane::cli {
namespace {

using orvane::testing::run_program;

// Starts ORVANE_PROGRAM on a temporary profile and runs one ORVANE_CLI_LAUNCHER process per
// command against it, judging by exit codes, JSON replies and follow-up commands. TreeProfile
// holds the environment both processes get and the data folder, so it is built before the program
// and outlives it. Each test waits until the socket answers and then until a command succeeds
// before it checks anything. State is mostly probed with a --dry-run create or rename: 0 means the
// name is free or the target was found, 2 that the request was refused. The plan-sandbox- entries
// in the data folder tell when a plan has gone from its trial to its apply.
struct TreeProfile : orvane::testing::ProgramProfile {
  // The launched processes take their environment from env, but cli_pipe_answers runs in the test
  // process itself, so the variable is set here too. A later profile overwrites it with its own
  // folder.
  TreeProfile() { ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1); }
  struct Answer {
    int code;
    nlohmann::json reply;
    std::string text;
  };
  Answer cli(std::vector<std::string> args) const {
    auto done = run_program(ORVANE_CLI_LAUNCHER, args, env);
    // Parsing does not throw: output that is not one JSON document, such as an ndjson listing,
    // gives a discarded value, so callers check the code first and read listings from text. text
    // joins both streams, so a message is found whichever one carried it.
    return {done.code, nlohmann::json::parse(done.out, nullptr, false), done.out + done.err};
  }
  // The plans' working copies in the data folder now.
  std::size_t working_copies() const {
    std::size_t n = 0;
    std::error_code ec;
    // The error code keeps this usable while the program adds and removes entries: a tmp folder
    // that does not exist counts as 0, and a failed step ends the loop with the count so far.
    for (std::filesystem::directory_iterator it(data / "tmp", ec), end; !ec && it != end; it.increment(ec))
      n += it->path().filename().string().starts_with("plan-sandbox-");
    return n;
  }
};

TEST(TreeVerbsProgram, CreateDeleteUndoAndRedoThroughTheCommandLine) {
  TreeProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"get", "status"}).code == 0; }));

  // The blanks around the name must be trimmed in the reply, and the id is null because a dry run
  // makes no tag that could have one.
  auto dry = p.cli({"create", "tag", "--name", " Foley ", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.text;
  EXPECT_EQ(dry.reply["result"]["id"], nullptr) << dry.text;
  EXPECT_EQ(dry.reply["result"]["dry_run"], true);
  EXPECT_EQ(dry.reply["result"]["name"], "Foley");

  auto created = p.cli({"create", "tag", "--name", "Foley"});
  ASSERT_EQ(created.code, 0) << created.text;
  ASSERT_TRUE(created.reply["result"]["id"].is_number()) << created.text;
  EXPECT_EQ(created.reply["result"]["undo_available"], true) << created.text;
  const auto id = created.reply["result"]["id"].get<std::uint32_t>();

  // Names clash without regard to case, so FOLEY is refused while Foley exists.
  auto again = p.cli({"create", "tag", "--name", "FOLEY"});
  EXPECT_EQ(again.code, 2) << again.text;
  EXPECT_NE(again.text.find("nameTaken"), std::string::npos) << again.text;

  auto child = p.cli({"create", "tag", "--name", "Steps", "--parent", "tag:Foley"});
  ASSERT_EQ(child.code, 0) << child.text;
  EXPECT_EQ(child.reply["result"]["path"], "Foley/Steps");

  auto unconfirmed = p.cli({"delete", "tag", "tag:Foley"});
  EXPECT_NE(unconfirmed.code, 0) << unconfirmed.text;
  EXPECT_NE(unconfirmed.text.find("needs --yes"), std::string::npos) << unconfirmed.text;
  auto preview = p.cli({"delete", "tag", "tag:Foley", "--dry-run"});
  ASSERT_EQ(preview.code, 0) << preview.text;
  EXPECT_EQ(preview.reply["result"]["children_moved_up"], 1);
  // Exit code 2 is the wanted answer here: the name is still taken.
  EXPECT_EQ(p.cli({"create", "tag", "--name", "Foley", "--dry-run"}).code, 2) << "the preview deleted nothing";

  // This delete addresses the tag by its id, as "tag:#" and the number, where the ones above used
  // its name.
  auto deleted = p.cli({"delete", "tag", "tag:#" + std::to_string(id), "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.text;
  // The rename is a dry run, so the tag keeps the name Steps, which the undo check and the plan
  // below rely on.
  EXPECT_EQ(p.cli({"update", "tag", "tag:Steps", "--name", "Walk", "--dry-run"}).code, 0) << "Steps moved up to the top";

  auto undone = p.cli({"undo"});
  ASSERT_EQ(undone.code, 0) << undone.text;
  EXPECT_GT(undone.reply["result"]["reverted"].get<int>(), 0) << undone.text;
  EXPECT_EQ(p.cli({"update", "tag", "tag:Foley/Steps", "--name", "Walk", "--dry-run"}).code, 0) << "undo put Foley back";

  auto redone = p.cli({"redo"});
  ASSERT_EQ(redone.code, 0) << redone.text;
  EXPECT_EQ(p.cli({"update", "tag", "tag:Foley/Steps", "--dry-run", "--name", "x"}).code, 2) << "redo deleted it again";

  // A plan is checked on a working copy, then applied as one undo step.
  const std::string plan = R"({"ops":[{"op":"create","name":"Ambience"},{"op":"create","name":"Rain","parent":{"$ref":1}},)"
                           R"({"op":"rename","target":"tag:Steps","name":"Walking"}]})";
  auto dry_plan = p.cli({"update", "tags", "--plan", plan, "--dry-run"});
  ASSERT_EQ(dry_plan.code, 0) << dry_plan.text;
  // One result for each op. The {"$ref":1} in the second op stands for the node made by op 1, so
  // Rain goes under Ambience, which has no id yet when the plan is written.
  EXPECT_EQ(dry_plan.reply["result"]["ops"].size(), 3u) << dry_plan.text;
  EXPECT_EQ(p.cli({"create", "tag", "--name", "Ambience", "--dry-run"}).code, 0) << "a dry run of a plan changes nothing";
  auto clash = p.cli({"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"Ambience"},{"op":"create","name":"ambience"}]})"});
  EXPECT_EQ(clash.code, 2) << clash.text;
  // Ops are counted from 1, and the one blamed is the later op that asks for the taken name.
  EXPECT_NE(clash.text.find("op 2 (create)"), std::string::npos) << clash.text;
  // A name taken by an earlier op of the plan is told by that op: the node it
  // made has no id outside the check.
  struct Clash {
    std::string verb, ops, kind, name;
  };
  // Two plans, each run dry and then for real, make four runs. The real runs are refused too and
  // must leave nothing, or the plan applied afterwards would find Ambience taken.
  for (const Clash& c : {Clash{"tags", R"({"ops":[{"op":"create","name":"Ambience"},{"op":"create","name":"ambience"}]})", "tag",
                               "Ambience"},
                         Clash{"collections", R"({"ops":[{"op":"create_folder","name":"Takes"},{"op":"create_folder","name":"TAKES"}]})",
                               "colfolder", "Takes"}})
    for (const bool dry : {true, false}) {
      SCOPED_TRACE(c.verb + (dry ? " --dry-run" : ""));
      std::vector<std::string> args{"update", c.verb, "--plan", c.ops};
      if (dry) args.push_back("--dry-run");
      auto taken = p.cli(args);
      EXPECT_EQ(taken.code, 2) << taken.text;
      const auto& error = taken.reply["error"];
      // The whole array is compared, so the candidate must carry the op number and no id. Its name
      // is spelled as the earlier op wrote it: Takes, not TAKES.
      EXPECT_EQ(error["details"]["candidates"], (nlohmann::json{{{"kind", c.kind}, {"name", c.name}, {"op", 1}}})) << taken.text;
      EXPECT_NE(error["message"].get<std::string>().find("(made by op 1 of this plan)"), std::string::npos) << taken.text;
    }
  auto applied = p.cli({"update", "tags", "--plan", plan});
  ASSERT_EQ(applied.code, 0) << applied.text;
  EXPECT_EQ(applied.reply["result"]["undo_available"], true) << applied.text;
  EXPECT_EQ(p.cli({"create", "tag", "--name", "Rain", "--parent", "tag:Ambience", "--dry-run"}).code, 2);
  auto undo_plan = p.cli({"undo"});
  ASSERT_EQ(undo_plan.code, 0) << undo_plan.text;
  EXPECT_EQ(p.cli({"create", "tag", "--name", "Ambience", "--dry-run"}).code, 0) << "undo took the whole plan back";
  // Finding Steps under its old name shows that the same single undo also took back the rename,
  // the plan's last op.
  EXPECT_EQ(p.cli({"update", "tag", "tag:Steps", "--name", "x", "--dry-run"}).code, 0);

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Another program holding core.db to write. A plan whose write cannot be
// made is told against its op, a tag is not created, both saying core.db is
// held, and nothing of them stays; a plan whose other writer finishes
// meanwhile waits for it and is made.
TEST(TreeVerbsProgram, APlanWaitsForAnotherWriterAndNamesTheOpItCouldNotWrite) {
  TreeProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  // This wait also makes the collection the plans rename: the create is repeated until it succeeds
  // once.
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"create", "collection", "--name", "Ep01"}).code == 0; }));
  namespace db = infra::database;
  auto other = db::Connection::open(p.data / "db_v5" / "core.db", db::OpenFlags::kNoCreate);
  ASSERT_TRUE(other);
  const std::vector<std::string> plan{
      "update", "collections", "--plan",
      R"({"ops":[{"op":"create_folder","name":"Delivery"},{"op":"rename","target":"collection:Ep01","name":"Ep02"}]})"};
  // Collects the names of folders and collections alike. Lines that are not JSON objects, or have
  // no name, are skipped, since text also holds standard error.
  auto names = [&] {
    std::set<std::string> out;
    auto listed = p.cli({"get", "collections", "--format", "ndjson"});
    std::istringstream lines(listed.text);
    for (std::string line; std::getline(lines, line);) {
      auto row = nlohmann::json::parse(line, nullptr, false);
      if (row.is_object() && row.contains("name")) out.insert(row["name"].get<std::string>());
    }
    return out;
  };

  // Held for longer than the program waits: the busy code, and a reason
  // that names the held file and says to try again.
  const std::string held =
      "core.db is held by another program (a backup tool or an sqlite3 shell, for example) for longer than Orvane "
      "waits (5 seconds), so nothing was changed; try again once it has let go";
  const std::string hint = "wait until the other program has finished with Orvane's data folder, then run the command again";
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without writing anything. It is held over
  // both commands, so each has to run out its own wait before it fails.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  auto failed = p.cli(plan);
  auto tag = p.cli({"create", "tag", "--name", "Held"});
  ASSERT_TRUE(other->execute_batch("ROLLBACK"));
  EXPECT_EQ(failed.code, 5) << failed.text;
  const auto& error = failed.reply["error"];
  EXPECT_EQ(error["code"], "busy") << failed.text;
  // Only the message puts the op in front; details.reason below holds the bare text, the same text
  // the single create gives as its message.
  EXPECT_EQ(error["message"], "op 1 (create_folder): " + held) << failed.text;
  EXPECT_EQ(error["hint"], hint);
  EXPECT_EQ(error["details"]["op"], 1) << failed.text;
  EXPECT_EQ(error["details"]["op_name"], "create_folder");
  EXPECT_EQ(error["details"]["reason"], held) << failed.text;
  EXPECT_FALSE(error["details"].contains("not_rolled_back_ops")) << "the failed op took nothing with it";
  EXPECT_EQ(names(), (std::set<std::string>{"Ep01"}));
  EXPECT_EQ(tag.code, 5) << tag.text;
  EXPECT_EQ(tag.reply["error"]["code"], "busy") << tag.text;
  EXPECT_EQ(tag.reply["error"]["message"], held) << tag.text;
  EXPECT_EQ(tag.reply["error"]["hint"], hint) << tag.text;
  EXPECT_EQ(p.cli({"create", "tag", "--name", "Held"}).code, 0) << "made once the other program has let go";

  // The other writer is done while the plan waits for it: the trial's
  // working copy has come and gone (enough ops that it is seen), the apply
  // follows at once.
  std::string ops;
  // Each folder op ends in a comma because the rename always follows, which makes 151 ops in all.
  for (int i = 1; i <= 150; ++i) ops += R"({"op":"create_folder","name":"Delivery )" + std::to_string(i) + R"("},)";
  const std::vector<std::string> long_plan{
      "update", "collections", "--plan", R"({"ops":[)" + ops + R"({"op":"rename","target":"collection:Ep01","name":"Ep02"}]})"};
  // The lock is taken before the client starts, so the apply cannot get through before the test
  // has seen the trial end.
  ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
  orvane::testing::Program client(ORVANE_CLI_LAUNCHER, long_plan, p.env);
  bool seen = false;
  ASSERT_TRUE(orvane::testing::eventually([&] {
    // seen remembers that a copy was there once: counts of 0, 1, 0 end the wait at the third look,
    // while the first 0 alone does not, as the trial may not have begun.
    const bool now = p.working_copies() > 0;
    seen = seen || now;
    return seen && !now;
  }));
  // Nothing was written on this connection, so COMMIT only lets go of the lock. It has to come
  // within the program's five-second wait, or the plan fails as busy.
  ASSERT_TRUE(other->execute_batch("COMMIT"));
  auto waited = client.wait();
  EXPECT_EQ(waited.code, 0) << waited.out << waited.err;
  const auto after = names();
  // Delivery 150 and Ep02 come from the last two ops, so finding both, with Ep01 gone, shows the
  // plan ran to its end.
  EXPECT_TRUE(after.count("Delivery 150") && after.count("Ep02") && !after.count("Ep01")) << waited.out;
}

// A program killed while it applies a plan comes back with the catalogue as
// it was before the plan or as the plan left it, never in between.
TEST(TreeVerbsProgram, AKillDuringAPlanLeavesTheBeforeOrTheAfterState) {
  TreeProfile p;
  std::string ops;
  for (int i = 1; i <= 200; ++i) ops += std::string(i > 1 ? "," : "") + R"({"op":"create","name":"Kill )" + std::to_string(i) + R"("})";
  const std::string plan = "{\"ops\":[" + ops + "]}";
  {
    orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"get", "status"}).code == 0; }));
    orvane::testing::Program client(ORVANE_CLI_LAUNCHER, std::vector<std::string>{"update", "tags", "--plan", plan}, p.env);
    // The trial's working copy comes and goes; the apply follows at once.
    bool seen = false;
    (void)orvane::testing::eventually([&] {
      // The outcome of this wait is dropped on purpose: whether the kill lands before, during or
      // after the apply, the checks below must hold.
      const bool now = p.working_copies() > 0;
      seen = seen || now;
      return seen && !now;
    });
    // SIGKILL cannot be caught, so the program gets no chance to tidy up, and the restart has only
    // what is on disk. The client's exit code is not checked, since it may lose its reply.
    app.signal(SIGKILL);
    (void)app.wait();
    (void)client.wait();
  }
  orvane::testing::Program again(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.cli({"get", "status"}).code == 0; }));
  std::set<int> states;
  // Probes the first two, a middle and the last two of the 200 names. Code 0 means the tag is
  // absent and 2 that it exists, so a half-applied plan would give the set {0, 2}.
  for (int i : {1, 2, 100, 199, 200}) states.insert(p.cli({"create", "tag", "--name", "Kill " + std::to_string(i), "--dry-run"}).code);
  EXPECT_EQ(states.size(), 1u) << "some of the plan's tags exist and others do not";
  // Rules out five equal answers of another kind, such as 5 for a busy database.
  EXPECT_TRUE(states.count(0) || states.count(2));
  auto later = p.cli({"update", "tags", "--plan", R"({"ops":[{"op":"create","name":"After"}]})"});
  EXPECT_EQ(later.code, 0) << later.text;
  // Counted after a further plan has run, so it covers both a copy the killed program left and the
  // one this plan used.
  EXPECT_EQ(p.working_copies(), 0u) << "no working copy is left behind";
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
