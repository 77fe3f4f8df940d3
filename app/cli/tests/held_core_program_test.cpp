// The real program while another program holds core.db: a change that writes
// it waits for the file with the write gate and every other lock let go, so
// every other command of the command line answers while it waits; it goes
// through once the other program lets go, and past the wait answers busy
// naming core.db, with nothing changed.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "cli/command_table.h"
#include "held_file.h"
#include "test_support/eventually.h"
#include "test_support/patience.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using testing::OtherWriter;

std::size_t core_waits_logged(const testing::TwoLibraryProfile& p) {
  return testing::lines_logged(p, "core.db が他のプログラムに保持中");
}

std::string words_of(const CommandSpec& spec) {
  return std::string(spec.verb) + (spec.target ? " " + std::string(*spec.target) : "");
}

TEST(HeldCoreProgram, EveryOtherCommandAnswersWhileACoreWriteWaitsAndTheWriteEndsWholeOrBusy) {
  testing::TwoLibraryProfile p;
  // The wait lasts while every command is probed, however busy the machine.
  p.env["ORVANE_HELD_FILE_WAIT_MS"] = std::to_string(std::chrono::milliseconds(orvane::testing::patient(std::chrono::seconds(60))).count());
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  const fs::path core = p.data / "db_v5" / "core.db";
  const fs::path out = p.tmp / "out";
  fs::create_directories(out);
  const std::string door = (p.roots[testing::kFoley] / "Doors" / "door.wav").string();
  for (std::vector<std::string> made : {std::vector<std::string>{"create", "collection", "--name", "Picks", "--in", "library:Foley"},
                                        {"create", "folder", "--top", "collections", "--name", "Box"},
                                        {"create", "tag", "--name", "Wet"},
                                        {"create", "library-set", "--name", "Set", "--add", "library:Foley"}}) {
    auto got = p.orvane(made);
    ASSERT_EQ(got.code, 0) << got.out << got.err;
  }

  // One probe of every command of the table (a change as its dry run, but a
  // rating of the other library's sounds, which core.db does not hold up),
  // and the exit code it answers with: the window's commands are refused as
  // the headless program refuses them. A deletion's preview writes core.db
  // (and takes it back), so it waits for the file as a change does: holding
  // nothing, it answers once the file is let go.
  enum class Then { Answers, WaitsForCore };
  struct Probe {
    std::vector<std::string> args;
    int code;
    Then then = Then::Answers;
  };
  constexpr int kNoWindow = 5;
  const std::vector<Probe> probes = {
      {{"help"}, 0},
      {{"describe"}, 0},
      {{"get", "status"}, 0},
      {{"probe", "files", door}, 0},
      {{"get", "libraries", "--tree"}, 0},
      {{"get", "library-sets"}, 0},
      {{"get", "tags"}, 0},
      {{"get", "collections"}, 0},
      {{"get", "ucs"}, 0},
      {{"search", "sounds", "--in", "library:Foley"}, 0},
      {{"get", "stats", "--in", "library:Ambience"}, 0},
      {{"show", "sound", door}, kNoWindow},
      {{"show", "similar", door}, kNoWindow},
      {{"get", "selection"}, kNoWindow},
      {{"get", "playing"}, kNoWindow},
      {{"play", "toggle"}, kNoWindow},
      {{"play", "stop"}, kNoWindow},
      {{"show", "next"}, kNoWindow},
      {{"show", "previous"}, kNoWindow},
      {{"show", "app"}, kNoWindow},
      {{"export", "metadata", "--in", "library:Foley", "--dest", out.string(), "--dry-run"}, 0},
      {{"export", "files", "--in", "library:Foley", "--dest", out.string(), "--dry-run"}, 0},
      {{"export", "library", "library:Foley", "--dest", out.string(), "--dry-run"}, 0},
      {{"update", "collection", "collection:Picks", "--name", "Picks 2", "--dry-run"}, 0},
      {{"undo", "--dry-run"}, 0},
      {{"redo", "--dry-run"}, 0},
      {{"update", "sound", door, "--rating", "3", "--dry-run"}, 0},
      {{"update", "sounds", "--in", "library:Ambience", "--rating", "2"}, 0},
      {{"create", "collection", "--name", "New", "--in", "library:Foley", "--dry-run"}, 0},
      {{"create", "folder", "--top", "collections", "--name", "Box 2", "--dry-run"}, 0},
      {{"create", "tag", "--name", "Damp", "--dry-run"}, 0},
      {{"create", "library-set", "--name", "Set 2", "--dry-run"}, 0},
      {{"update", "folder", "colfolder:Box", "--name", "Crate", "--dry-run"}, 0},
      {{"update", "tag", "tag:Wet", "--name", "Soaked", "--dry-run"}, 0},
      {{"update", "tags", "--top", "--sort-children", "name", "--dry-run"}, 0},
      {{"update", "library", "library:Foley", "--name", "Foley 2", "--dry-run"}, 0},
      {{"update", "libraries", "library:Foley", "--realtime-updates", "off", "--dry-run"}, 0},
      {{"update", "library-set", "library-set:Set", "--name", "Set 3", "--dry-run"}, 0},
      {{"delete", "collection", "collection:Picks", "--dry-run"}, 0},
      {{"delete", "folder", "colfolder:Box", "--dry-run"}, 0, Then::WaitsForCore},
      {{"delete", "tag", "tag:Wet", "--dry-run"}, 0, Then::WaitsForCore},
      {{"delete", "library-set", "library-set:Set", "--dry-run"}, 0},
      {{"update", "collections", "--plan", R"({"ops":[{"op":"rename","target":"collection:Picks","name":"Picks 3"}]})",
        "--dry-run"},
       0},
      {{"update", "library-sets", "--plan", R"({"ops":[{"op":"create","name":"Night"}]})", "--dry-run"}, 0},
  };
  // Every command of the table is probed: one added later is too.
  std::set<std::string> probed;
  for (const Probe& probe : probes) {
    std::string words = probe.args[0];
    if (probe.args.size() > 1 && probe.args[1].rfind("--", 0) != 0 && find_command(probe.args[0], probe.args[1]))
      words += " " + probe.args[1];
    probed.insert(words);
  }
  for (const CommandSpec& spec : command_table()) EXPECT_TRUE(probed.count(words_of(spec))) << "no probe of " << words_of(spec);

  {
    OtherWriter other(core);
    const std::size_t waits = core_waits_logged(p);
    auto held = std::async(std::launch::async, [&] { return p.orvane({"create", "tag", "--name", "Held"}); });
    ASSERT_TRUE(orvane::testing::eventually([&] { return core_waits_logged(p) > waits; })) << "the write never waited";
    auto line_of = [](const Probe& probe) {
      std::string line;
      for (const auto& a : probe.args) line += a + " ";
      return line;
    };
    std::vector<std::pair<const Probe*, std::future<orvane::testing::Finished>>> waiting;
    for (const Probe& probe : probes)
      if (probe.then == Then::WaitsForCore)
        waiting.emplace_back(&probe, std::async(std::launch::async, [&p, &probe] { return p.orvane(probe.args); }));
    for (const Probe& probe : probes) {
      if (probe.then != Then::Answers) continue;
      SCOPED_TRACE(line_of(probe));
      auto got = p.orvane(probe.args);
      EXPECT_EQ(got.code, probe.code) << got.out << got.err;
      EXPECT_EQ(got.err.find("(busy)"), std::string::npos) << got.err;
      EXPECT_NE(held.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << "the held write answered first, so the command may have waited for it";
    }
    for (auto& [probe, pending] : waiting)
      EXPECT_NE(pending.wait_for(std::chrono::seconds(0)), std::future_status::ready)
          << line_of(*probe) << "answered while core.db was held";
    other.let_go();
    auto done = held.get();
    EXPECT_EQ(done.code, 0) << done.out << done.err;
    for (auto& [probe, pending] : waiting) {
      SCOPED_TRACE(line_of(*probe));
      auto got = pending.get();
      EXPECT_EQ(got.code, probe->code) << got.out << got.err;
    }
  }
  auto tags = p.orvane({"get", "tags", "--format", "ndjson"});
  EXPECT_NE(tags.out.find("\"Held\""), std::string::npos) << "the held tag was made once let go: " << tags.out;
}

// Kept past the wait: each change that writes core.db answers busy naming
// it, and nothing of it was made.
TEST(HeldCoreProgram, AChangeKeptPastTheWaitIsBusyNamingCoreDbWithNothingMade) {
  testing::TwoLibraryProfile p;
  p.env["ORVANE_HELD_FILE_WAIT_MS"] = "200";
  testing::RunningProgram app(p);
  ASSERT_TRUE(app.ready());
  ASSERT_EQ(p.orvane({"create", "tag", "--name", "Wet"}).code, 0);
  auto listing = [&] {
    return p.orvane({"get", "tags", "--format", "ndjson"}).out + p.orvane({"get", "collections", "--format", "ndjson"}).out;
  };
  const std::string before = listing();
  const std::vector<std::vector<std::string>> changes = {
      {"create", "tag", "--name", "Held"},
      {"update", "tag", "tag:Wet", "--name", "Soaked"},
      {"create", "collection", "--name", "Picks", "--in", "library:Foley"},
  };
  OtherWriter other(p.data / "db_v5" / "core.db");
  for (const auto& change : changes) {
    SCOPED_TRACE(change[0] + " " + change[1] + " " + change[2]);
    auto refused = p.orvane(change);
    EXPECT_EQ(refused.code, 5) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("(busy)"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("core.db is held by another program"), std::string::npos) << refused.err;
  }
  other.let_go();
  EXPECT_EQ(listing(), before) << "nothing was made past the wait";
}

}  // namespace
}  // namespace orvane::cli
