// The changing-command runner with a stub command: refusals, dry runs, the
// undo step, the operations log and the write gate.
#include "cli/change_runner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "cli/operations_log.h"
#include "test_support/temp_dir.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using domain::mutation::UndoHistory;

// A reply whose frames are kept.
struct Captured {
  // Declared first because members are built in order: the sink's callback appends here, and the
  // reply is built on the sink. Each frame is copied into a string, so it outlives the view passed
  // in.
  std::vector<std::string> frames;
  // The callback captures this, so a Captured must stay where it was built: a copy's sink would
  // still append to the first object's frames.
  FrameSink sink{[this](std::string_view b) -> Result<void, std::string> {
                   frames.emplace_back(b);
                   return {};
                 },
                 std::chrono::hours(1)};
  CmdReply reply{sink};
};

// Builds a request directly, without the argument parser. Every flag holds a list of values, so a
// switch is written {"yes", {"true"}}.
CmdRequest request(std::string verb, std::optional<std::string> target, std::vector<std::string> refs = {},
                   FlagMap flags = {}) {
  CmdRequest r;
  r.verb = std::move(verb);
  r.target = std::move(target);
  r.refs = std::move(refs);
  r.flags = std::move(flags);
  return r;
}

// A missing log gives an empty list, not an error, so a check on the number of lines also proves
// that the file was written.
std::vector<std::string> log_lines(const fs::path& folder) {
  std::ifstream in(folder / "cli-operations.log");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The fields after the timestamp.
std::string tail_fields(const std::string& line) { return line.substr(line.find('\t') + 1); }

// State that outlives a single run. Each call of runner() builds a new ChangeRunner over the same
// history, gate and log folder, so a test can run several commands and see what the earlier ones
// left. The callbacks capture this, so the fixture must outlive its runners and must not move.
struct Fixture {
  orvane::testing::TempDir dir;
  UndoHistory history;
  infra::database::WriteGate gate;
  // Token generations are compared with this. With tokens {7, 5, 4} the first passes and the
  // refusal names 5, the first that differs, not the lowest.
  std::uint64_t index_generation = 7;
  bool shutting_down = false;
  int applied = 0;
  std::uint64_t sound_count = 1;
  std::vector<std::uint64_t> tokens;
  bool changes_something = true;
  std::vector<std::string> states;
  std::function<PrefetchedSelection()> ask_selection;
  // Stays null until prepare has run, and also afterwards if the request carried no answer from
  // the window.
  std::shared_ptr<const PrefetchedSelection> prepared_with;

  ChangeRunner runner() {
    ChangeEnvironment env;
    env.gate = &gate;
    env.history = &history;
    env.index_generation = [this] { return index_generation; };
    env.shutting_down = [this] { return shutting_down; };
    env.mutation_state = [this](bool entering) { states.push_back(entering ? "enter" : "leave"); };
    // Copied here, unlike the fields read through this, so a test must set ask_selection before it
    // calls runner().
    env.ask_selection = ask_selection;
    env.logs_folder = dir.path() / "logs";
    ChangeRunner r(env);
    // Both commands get the same handlers, so a difference in how they are treated comes from the
    // request and not from the stub.
    auto stub = [this](std::string_view verb, std::optional<std::string_view> target) {
      ChangeDescriptor d;
      d.verb = verb;
      d.target = target;
      d.prepare = [this](ChangeContext& c) -> Result<PreparedChange, CmdError> {
        prepared_with = c.request.selection;
        PreparedChange p;
        // Makes sound_count subject to the limit on sounds per command; the too-many case relies
        // on it.
        p.limit_applies = true;
        p.sound_count = sound_count;
        p.token_generations = tokens;
        return p;
      };
      // Counts its calls, so applied == 0 proves that a refusal came before any change was made.
      d.apply = [this](ChangeContext& c, PreparedChange&) {
        ++applied;
        ChangeOutcome o;
        o.kind = ChangeOutcome::Kind::Done;
        o.summary = "1 tag";
        // Reports false even for a real change. The runner has to turn it into true once an undo
        // step exists, which the frame check of the real-change test proves.
        o.result = {{"changed", 1}, {"undo_available", false}, {"dry_run", c.dry_run}};
        o.nothing_changed = !changes_something;
        // Stands for a handler that records its own step. The runner is expected to replace the
        // description "provisional" with the log line.
        if (!c.dry_run && changes_something) history.set({domain::mutation::OpRecord{}}, "provisional");
        return o;
      };
      return d;
    };
    // Only these two commands have handlers; the test of a command without one uses create tag.
    r.add(stub("delete", "tag"));
    r.add(stub("update", "collection"));
    return r;
  }
};

TEST(ChangeRunner, RefusalsAreLoggedAndChangeNothing) {
  struct Case {
    std::string name;
    CmdRequest req;
    std::function<void(Fixture&)> setup;
    std::string code;
    std::string message;
  };
  // All but the first case pass --yes, so a missing confirmation cannot be the reason for their
  // refusal.
  const Case cases[] = {
      {"delete without --yes", request("delete", "tag", {"tag:#1"}), {}, "confirmRequired",
       "delete tag needs --yes to change anything"},
      {"stale token", request("delete", "tag", {"tag:#1"}, {{"yes", {"true"}}}), [](Fixture& f) { f.tokens = {7, 5, 4}; },
       "stale", "the result token is from an older index (generation 5 \u2192 7); the sounds it names may have changed"},
      {"too many sounds", request("delete", "tag", {"tag:#1"}, {{"yes", {"true"}}}), [](Fixture& f) { f.sound_count = 100001; },
       "tooMany", "this would change 100001 sounds; one command can change at most 100000"},
      {"shutting down", request("delete", "tag", {"tag:#1"}, {{"yes", {"true"}}}), [](Fixture& f) { f.shutting_down = true; },
       "internal", "Orvane is shutting down, so nothing was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The first case has an empty std::function, which tests false and must not be called.
    if (c.setup) c.setup(f);
    Captured out;
    auto result = f.runner().run(c.req, out.reply);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().message, c.message);
    EXPECT_EQ(f.applied, 0);
    EXPECT_TRUE(out.frames.empty()) << "the caller writes the error frame";
    auto lines = log_lines(f.dir.path() / "logs");
    ASSERT_EQ(lines.size(), 1u);
    // The fields are the command line, the summary, the outcome and the undo state, separated by
    // tabs. The stale case gives "orvane delete tag tag:#1 --yes", "-", "error:stale" and
    // "undo:none"; the summary is a dash because nothing was applied.
    EXPECT_EQ(tail_fields(lines[0]), "orvane delete tag tag:#1" + std::string(c.req.flags.count("yes") ? " --yes" : "") +
                                         "\t-\terror:" + c.code + "\tundo:none");
    EXPECT_FALSE(f.gate.shared_would_wait_for_tests()) << "the gate is released";
  }
}

// The window is asked before the change begins and the write gate is taken,
// and only for a request that mentions selection: somewhere.
TEST(ChangeRunner, TheWindowsSelectionIsAskedBeforeTheChange) {
  struct Case {
    std::string name;
    CmdRequest req;
    bool asks;
  };
  // The word is found in a flag value, in a reference and deep in a plan's JSON text, whatever its
  // letter case. The last case has a reference of another kind, which must not trouble the window.
  const Case cases[] = {
      {"a sound reference", request("update", "collection", {"collection:Kick"}, {{"add", {"selection:"}}}), true},
      {"a range, in other letter case", request("update", "collection", {"collection:Kick"}, {{"in", {"Selection:"}}}), true},
      {"inside a plan", request("update", "collection", {"collection:Kick"},
                                {{"plan", {R"({"ops":[{"op":"add","select":{"in":"selection:"}}]})"}}}), true},
      {"a reference", request("delete", "tag", {"selection:"}, {{"yes", {"true"}}}), true},
      {"none", request("update", "collection", {"collection:Kick"}, {{"add", {"scratch:#1"}}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    int asked = 0;
    f.ask_selection = [&]() -> PrefetchedSelection {
      ++asked;
      EXPECT_FALSE(f.gate.shared_would_wait_for_tests()) << "asked outside the write gate";
      EXPECT_TRUE(f.states.empty()) << "asked before the change is shown as running";
      return std::vector<WindowSelectionKey>{{3, 14}};
    };
    Captured out;
    ASSERT_TRUE(f.runner().run(c.req, out.reply));
    EXPECT_EQ(asked, c.asks ? 1 : 0);
    // A null pointer means the window was not asked. A pointer to an error means it was asked and
    // refused, so the two must be told apart before the value is read.
    ASSERT_EQ(f.prepared_with != nullptr, c.asks);
    if (c.asks) {
      ASSERT_TRUE(*f.prepared_with);
      ASSERT_EQ((*f.prepared_with)->size(), 1u);
      EXPECT_EQ((*f.prepared_with)->front().library_id, 3u);
      EXPECT_EQ((*f.prepared_with)->front().file_id, 14);
    }
  }
  // The window's refusal travels with the request: it is the answer only if
  // the change needs the selection.
  Fixture f;
  f.ask_selection = [] { return PrefetchedSelection(unexpected(CmdError::make("notReady", "not listening"))); };
  Captured out;
  // The name merely contains "selection:" as ordinary words, yet the window is asked. Its refusal
  // does no harm, because the stub never reads the selection and the run succeeds.
  ASSERT_TRUE(f.runner().run(request("update", "collection", {"collection:Kick"}, {{"name", {"My selection: takes"}}}), out.reply));
  ASSERT_TRUE(f.prepared_with);
  ASSERT_FALSE(*f.prepared_with);
  EXPECT_EQ(f.prepared_with->error().message, "not listening");
}

TEST(ChangeRunner, SoundQueriesWaitForTheIndex) {
  // The target sounds is enough by itself; the other requests count only because a plan or a flag
  // value holds query conditions.
  EXPECT_TRUE(request_has_sound_query(request("update", "sounds", {"a"})));
  EXPECT_TRUE(request_has_sound_query(request("update", "tags", {}, {{"plan", {R"({"ops":[{"op":"x","select":{"q":"a"}}]})"}}})));
  EXPECT_TRUE(request_has_sound_query(request("update", "collection", {"collection:a"}, {{"remove", {"{\"q\":\"a\"}"}}})));
  EXPECT_TRUE(request_has_sound_query(request("update", "collection", {"collection:a"}, {{"add", {"  \t{\"q\":\"a\"}"}}})))
      << "conditions pasted after blanks";
  EXPECT_FALSE(request_has_sound_query(request("delete", "tag", {"tag:#1"})));
  Fixture f;
  // A separate environment, because the fixture's own runner sets no queries_ready. The fixture
  // lends only its temporary folder.
  ChangeEnvironment env;
  env.logs_folder = f.dir.path() / "logs";
  env.queries_ready = [] { return false; };
  ChangeRunner not_ready(env);
  ChangeDescriptor d;
  d.verb = "update";
  d.target = "collection";
  d.prepare = [](ChangeContext&) -> Result<PreparedChange, CmdError> { return PreparedChange{}; };
  // Fails with a code of its own, so a runner that applied the change before checking the index
  // would show "internal" instead of "notReady".
  d.apply = [](ChangeContext&, PreparedChange&) { return ChangeOutcome::failed(CmdError::make("internal", "applied")); };
  not_ready.add(d);
  Captured out;
  auto got = not_ready.run(request("update", "collection", {"collection:a"}, {{"keep", {"{\"q\":\"a\"}"}}}), out.reply);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "notReady");
  EXPECT_EQ(got.error().message, "the search index is not ready yet");
  EXPECT_EQ(log_lines(f.dir.path() / "logs").size(), 1u) << "the refusal is still logged";
}

// Pins the exact value for each kind of request. Compared with the rename plan's 0x100, a delete,
// or a merge that deletes its sources, adds the lowest bit: 0x101. The same bit separates
// remove_matching on scratch: (0x10101) from sort_items there (0x10100).
TEST(ChangeRunner, ClassificationOfPlans) {
  auto plan = [](std::string verb_target, std::string text) {
    // Splits at the first space: "update collections" becomes the verb update and the target
    // collections.
    auto space = verb_target.find(' ');
    return classify_change(request(verb_target.substr(0, space), verb_target.substr(space + 1), {}, {{"plan", {text}}}));
  };
  EXPECT_EQ(plan("update collections", R"({"ops":[{"op":"rename"}]})"), 0x100u);
  EXPECT_EQ(plan("update collections", R"({"ops":[{"op":"delete"}]})"), 0x101u);
  EXPECT_EQ(plan("update collections", R"({"ops":[{"op":"merge","delete_sources":true}]})"), 0x101u);
  EXPECT_EQ(plan("update collections", R"({"ops":[{"op":"remove_matching","target":"scratch:"}]})"), 0x10101u);
  EXPECT_EQ(plan("update collections", R"({"ops":[{"op":"sort_items","target":"scratch:"}]})"), 0x10100u);
  // A plan that cannot be parsed gets the same value as a harmless rename; classifying reports no
  // error.
  EXPECT_EQ(plan("update collections", "not json"), 0x100u);
  EXPECT_EQ(plan("update tag", R"({"ops":[{"op":"delete"}]})"), 0x100u) << "a command without --plan";
  EXPECT_EQ(classify_change(request("update", "collection", {"scratch:"}, {{"add", {"/t.wav"}}})), 0x20000u);
  EXPECT_EQ(classify_change(request("update", "collection", {"scratch:"}, {{"remove", {"x"}}})), 0x10101u);
  EXPECT_EQ(classify_change(request("undo", std::nullopt)), 0x30100u);
}

TEST(ChangeRunner, ExactlyAtTheLimitPasses) {
  Fixture f;
  // The limit is inclusive: 100000 passes here, while 100001 is refused in the refusals test.
  f.sound_count = 100000;
  Captured out;
  EXPECT_TRUE(f.runner().run(request("delete", "tag", {"t"}, {{"yes", {"true"}}}), out.reply));
  EXPECT_EQ(f.applied, 1);
}

TEST(ChangeRunner, RealChangeMakesOneDescribedUndoStep) {
  Fixture f;
  Captured out;
  auto req = request("delete", "tag", {"tag:#12"}, {{"yes", {"true"}}, {"name", {"Foley sfx"}}});
  ASSERT_TRUE(f.runner().run(req, out.reply));
  ASSERT_EQ(out.frames.size(), 1u);
  EXPECT_EQ(out.frames[0], "{\"api_version\":1,\"ok\":true,\"result\":{\"changed\":1,\"dry_run\":false,\"undo_available\":true}}\n");
  auto lines = log_lines(f.dir.path() / "logs");
  ASSERT_EQ(lines.size(), 1u);
  // The value with a blank is quoted, and --name comes before --yes although the request was
  // written the other way round.
  EXPECT_EQ(tail_fields(lines[0]), "orvane delete tag tag:#12 --name \"Foley sfx\" --yes\t1 tag\tok\tundo:available");
  EXPECT_EQ(f.history.current().description, lines[0]) << "the log line describes the undo step";
  EXPECT_EQ(f.states, (std::vector<std::string>{"enter", "leave"}));
}

TEST(ChangeRunner, DryRunAndNothingChangedLeaveTheStepAlone) {
  Fixture f;
  // Puts a step in place first, so that a runner which cleared or replaced it would be noticed.
  f.history.set({domain::mutation::OpRecord{}}, "earlier change");
  Captured dry;
  ASSERT_TRUE(f.runner().run(request("delete", "tag", {"t"}, {{"dry-run", {"true"}}}), dry.reply)) << "no --yes needed";
  EXPECT_NE(dry.frames[0].find("\"undo_available\":false"), std::string::npos);
  EXPECT_TRUE(f.states.empty()) << "a dry run enters no mutation state";
  // The stub reads this when it is applied, so it affects the second run only. That run is a real
  // one with --yes, but it records no step.
  f.changes_something = false;
  Captured same;
  ASSERT_TRUE(f.runner().run(request("delete", "tag", {"t"}, {{"yes", {"true"}}}), same.reply));
  EXPECT_NE(same.frames[0].find("\"undo_available\":false"), std::string::npos);
  EXPECT_EQ(f.history.current().description, "earlier change");
  auto lines = log_lines(f.dir.path() / "logs");
  ASSERT_EQ(lines.size(), 2u);
  // The log field says available because the earlier step can still be undone; the reply says
  // false because this command made none.
  EXPECT_EQ(tail_fields(lines[0]), "orvane delete tag t --dry-run\t1 tag\tdry-run\tundo:available");
}

TEST(ChangeRunner, ScratchReorderClearsTheStep) {
  Fixture f;
  f.history.set({domain::mutation::OpRecord{}}, "earlier change");
  Captured out;
  // Needs no --yes. The stub records a step even here, so the empty history below shows that the
  // runner drops both that one and the earlier one.
  ASSERT_TRUE(f.runner().run(request("update", "collection", {"scratch:"}, {{"sort-items", {"name"}}}), out.reply));
  EXPECT_TRUE(f.history.current().records.empty());
  EXPECT_NE(out.frames[0].find("\"undo_available\":false"), std::string::npos);
  Captured unknown;
  auto missing = f.runner().run(request("create", "tag"), unknown.reply);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "create tag has no mutation handler");
  EXPECT_EQ(log_lines(f.dir.path() / "logs").size(), 1u) << "no line for a command without a handler";
}

TEST(ChangeRunner, UnwritableLogBecomesAWarning) {
  Fixture f;
  // A regular file takes the folder's name, so the log cannot be created. The temporary stream
  // closes at the end of the statement, before the command runs.
  std::ofstream(f.dir.path() / "logs") << "a file where the folder should be";
  Captured out;
  ASSERT_TRUE(f.runner().run(request("delete", "tag", {"t"}, {{"yes", {"true"}}}), out.reply));
  // The text is matched only up to the bracket, since the reason after it comes from the system.
  // The change itself still succeeds.
  EXPECT_NE(out.frames[0].find("\"warnings\":[\"this command could not be recorded in cli-operations.log ("), std::string::npos)
      << out.frames[0];
}

TEST(OperationsLog, CommandLineWords) {
  // Covers each way a value is shortened or escaped: an empty one is shown as "", a tab as \t so
  // that it cannot split the log's fields, and 600 characters are cut to 500 and an ellipsis. A
  // switch is shown without its value.
  CmdRequest r = request("update", "tag", {}, {{"name", {"", "a\tb", std::string(600, 'x')}}, {"yes", {"true"}}});
  // Of the 25 references, r0 to r19 are written out and the other five are only counted.
  for (int i = 0; i < 25; ++i) r.refs.push_back("r" + std::to_string(i));
  std::string line = describe_command_line(r);
  EXPECT_NE(line.find(" r19 (+5 more) --name \"\" --name a\\tb --name " + std::string(500, 'x') + "\u2026 --yes"),
            std::string::npos)
      << line;
  // A backslash is doubled in both words, but only the word with a blank and quotation marks is
  // put in quotes.
  EXPECT_EQ(describe_command_line(request("update", "tag", {"say \"hi\"", "C:\\x"}, {})),
            "orvane update tag \"say \\\"hi\\\"\" C:\\\\x");
}

// The log lists what was changed, by name: the owner's alone, as its folder,
// whatever the umask lets through.
TEST(OperationsLog, TheLogAndItsFolderAreTheOwnersAlone) {
  orvane::testing::TempDir dir;
  // Under this umask a plainly created folder would get 0755 and a file 0644, so the stricter
  // modes below must have been set on purpose.
  const mode_t before = ::umask(022);
  // The result is kept and asserted only after the umask is restored: a failed ASSERT leaves the
  // test at once and would pass the changed umask on to later tests.
  const bool appended = static_cast<bool>(append_operations_log_line(dir.path() / "logs", "a"));
  ::umask(before);
  ASSERT_TRUE(appended);
  EXPECT_EQ(fs::status(dir.path() / "logs").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(dir.path() / "logs" / "cli-operations.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(OperationsLog, RotatesAtFiveMebibytes) {
  orvane::testing::TempDir dir;
  auto log = dir.path() / "cli-operations.log";
  // Starts one byte below the limit. The size is checked before writing, so "b" and its newline
  // still go in and the file ends one byte above it.
  std::ofstream(log) << std::string(kOperationsLogRotateBytes - 1, 'a');
  ASSERT_TRUE(append_operations_log_line(dir.path(), "b"));
  EXPECT_EQ(fs::file_size(log), kOperationsLogRotateBytes + 1) << "one byte under the limit is appended to";
  // Now the file is over the limit, so it is moved whole to .1 and the new log holds just "c" and
  // a newline, two bytes.
  ASSERT_TRUE(append_operations_log_line(dir.path(), "c"));
  EXPECT_EQ(fs::file_size(log), 2u);
  EXPECT_EQ(fs::file_size(dir.path() / "cli-operations.log.1"), kOperationsLogRotateBytes + 1);
}

}  // namespace
}  // namespace orvane::cli
