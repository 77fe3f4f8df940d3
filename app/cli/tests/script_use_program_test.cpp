// The command line as a script uses it: the real `orvane` piped into wc, read,
// head and sort against a running headless program, a table of command lines
// against their exit codes and what standard output and standard error say.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "platform/local_socket.h"
#include "test_support/program.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

TEST(ScriptUse, CommandLinesInPipesGiveTheRightAnswers) {
  testing::TwoLibraryProfile p;
  {
    // Foley's folder identity as earlier versions stored it for an imported
    // library (each number padded), Ambience's as a scan stores it.
    auto db = dbt::open_test_db(p.data / "db_v5");
    for (const auto& [id, padded] : {std::pair{1, true}, std::pair{2, false}}) {
      struct stat st {};
      ASSERT_EQ(::stat(p.roots[id == 1 ? testing::kFoley : testing::kAmbience].c_str(), &st), 0);
      const auto dev = static_cast<std::uint64_t>(st.st_dev), ino = static_cast<std::uint64_t>(st.st_ino);
      const std::string identity = padded ? fmt::format("unix:{:016x}:{:016x}", dev, ino) : fmt::format("unix:{:x}:{:x}", dev, ino);
      dbt::core_exec(db, "UPDATE libraries SET root_fs_id = '" + identity + "' WHERE id = " + std::to_string(id));
    }
  }
  fs::create_directories(p.tmp / "handoff");
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));

  const std::string foley = p.roots[testing::kFoley].string();
  testing::check_shell_lines(p, {
      // Both libraries are where they were scanned, whichever way the identity was stored.
      {"\"$ORVANE\" get libraries --format tsv --fields name,connected", 0, "name\tconnected\nAmbience\ttrue\nFoley\ttrue\n", ""},
      {"\"$ORVANE\" get status | grep -o '\"connected\":[a-z]*' | sort | uniq -c | tr -s ' '", 0, " 2 \"connected\":true\n", ""},
      // A closed standard output is no output: the reply goes nowhere else
      // (the connection to the program never takes its number) and the run
      // fails; with standard error closed too, only the status says so.
      {"\"$ORVANE\" search sounds --limit 1 >&-", 5, "", "could not write the output: the output could not be opened"},
      {"\"$ORVANE\" get status --format json >&- 2>&-; echo $?", 0, "5\n", ""},
      {"\"$ORVANE\" get status <&- | grep -c '\"ok\":true'", 0, "1\n", ""},
      // --fields takes commas; --option=value.
      {"\"$ORVANE\" get libraries --format=tsv --fields=id,name", 0, "id\tname\n2\tAmbience\n1\tFoley\n", ""},
      // --q-fields: no sound has a title, so a word of the names is not found there.
      {"\"$ORVANE\" search sounds --q rain --q-fields title --format ids | wc -l", 0, "0\n", ""},
      {"\"$ORVANE\" search sounds --q rain --q-fields name --format ids | wc -l", 0, "3\n", ""},
      // dir: inside a library, and refused above or outside every root.
      {"\"$ORVANE\" search sounds --in dir:" + foley + "/Rain --format paths | while read p; do basename \"$p\"; done | sort", 0,
       "rain, \"heavy\".wav\nrain_01.wav\n", ""},
      {"\"$ORVANE\" search sounds --in dir:/ --format paths | wc -l", 0, "0\n", "no library folder at: /"},
      {"\"$ORVANE\" update sounds --in dir:/ --rating 0 --dry-run", 2, "~\"code\":\"notFound\"", "no library folder at: /"},
      // In line formats an error never reads as data.
      {"\"$ORVANE\" search sounds --where 'length>abc' --format ids | wc -l", 0, "0\n", "length"},
      {"\"$ORVANE\" search sounds --where 'length>abc' --format ids; echo \"exit $?\"", 0, "exit 2\n", ""},
      // Inline JSON for --select; an unknown short option is refused.
      {"\"$ORVANE\" search sounds --select '{\"all\":[{\"q\":\"rain\"},{\"where\":\"length>5\"}]}' --format ids | wc -l", 0, "2\n", ""},
      {"\"$ORVANE\" search sounds -q rain; echo \"exit $?\"", 0, "~\"ok\":false}\nexit 2\n", "unknown option for search sounds: -q"},
      {"\"$ORVANE\" search sounds --in library:Foley --limit=1 --sort length:desc --format paths | head -1 | xargs -d '\\n' basename",
       0, "rain_01.wav\n", ""},
      // A rating is one of its choices; the count errors are the verbs' own.
      {"\"$ORVANE\" update sound " + foley + "/Doors/door.wav --rating 3 --dry-run | grep -o '\"changed\":1'", 0, "\"changed\":1\n", ""},
      {"\"$ORVANE\" update sound --rating 3", 2, "~\"code\":\"badArgs\"", "update sound takes exactly one sound"},
      // A plan that is not an object is explained by the program, not opened as a file.
      {"\"$ORVANE\" update tags --plan '[1]'", 2, "~\"code\":\"badArgs\"", "--plan takes one JSON object"},
      {"\"$ORVANE\" update collections --plan '{\"ops\":[]}' --name x", 2, "~\"code\":\"badArgs\"",
       "--plan cannot be combined with --name; put every change in the plan's ops"},
      // A path that names no sound is a warning, not a silent nothing.
      {"\"$ORVANE\" export files " + (p.tmp / "nowhere.wav").string() + " --dest " + (p.tmp / "handoff").string() +
           " | grep -o 'no sound matches: [^\"]*'",
       0, "no sound matches: " + (p.tmp / "nowhere.wav").string() + "\n", ""},
      // No audio model: said so, never "wait for the analysis".
      {"\"$ORVANE\" search sounds --similar-to " + foley + "/Doors/door.wav", 4, "~\"code\":\"unreadable\"",
       "which is not installed (looked for: "},
      // Help that the hints name exists.
      {"\"$ORVANE\" help search | grep -c 'search sounds'", 0, "1\n", ""},
      {"\"$ORVANE\" get nothing", 2, "~\"code\":\"badArgs\"", "hint: run: orvane --help"},
  });
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Runs `exe` with standard output a pipe whose reader has already gone, as
// after `| head -1`, and SIGPIPE at its default action as a shell leaves it,
// whatever this test process does with the signal. The exit code (128 + the
// signal when one ended it) and standard error.
orvane::testing::Finished run_into_closed_pipe(const fs::path& exe,
                                               const std::vector<std::string>& args,
                                               const std::map<std::string, std::string>& env,
                                               const fs::path& err_file) {
  orvane::testing::Finished f;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return f;
  ::close(out[0]);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const orvane::testing::program_detail::DefaultSignals pipe_signal{SIGPIPE};
  const pid_t pid = orvane::testing::program_detail::spawn(exe, args, env, fa, pipe_signal.get());
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (pid <= 0) return f;
  // A client that hangs instead of ending is killed, so the suite goes on.
  const int status = orvane::testing::program_detail::wait_or_kill(pid, std::chrono::seconds(30));
  f.code = orvane::testing::program_detail::exit_code(status);
  f.err = orvane::testing::read_text(err_file);
  return f;
}

// A reader that leaves early (`| head -1`) ends the client with status 5 and
// says why, for replies the client answers itself, a single reply of the
// program and a list, in JSON and in a line format.
TEST(ScriptUse, AReaderThatLeavesEndsTheRunWithStatusFive) {
  testing::TwoLibraryProfile p;
  const auto err_file = p.tmp / "client.err";
  const std::string said = "could not write the output: Broken pipe\n";
  auto check = [&](const std::vector<std::string>& args) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto got = run_into_closed_pipe(ORVANE_CLI_LAUNCHER, args, p.env, err_file);
    EXPECT_EQ(got.code, 5) << got.err;
    EXPECT_NE(got.err.find(said), std::string::npos) << got.err;
  };
  check({"describe", "--json"});
  check({"help", "search"});
  check({});  // relay mode's own refusal

  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] {
    return p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
  }));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "status"},
                                               {"search", "sounds", "--all", "--format", "paths"},
                                               {"search", "sounds", "--all", "--format", "ndjson"},
                                               {"search", "sounds", "--all"}})
    check(args);
  // The program is not hurt by a client that left: it answers the next one.
  EXPECT_EQ(p.orvane({"get", "status"}).code, 0);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Started with standard error closed (`orvane 2>&-`), the program writes
// what it says there nowhere: no file it opens afterwards (the instance lock,
// a catalogue, the socket) takes the number and its text. Its clients with
// standard error closed get their exit codes and answers all the same.
TEST(ScriptUse, AProgramStartedWithStandardErrorClosedWritesItsConsoleNowhere) {
  testing::TwoLibraryProfile p;
  auto env = p.env;
  env["ORVANE"] = ORVANE_PROGRAM;
  orvane::testing::Program app("/bin/sh", {"-c", "exec \"$ORVANE\" 2>&-"}, env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; }));
  testing::check_shell_lines(p, {
      {"\"$ORVANE\" get bogus 2>&- >/dev/null; echo $?", 0, "2\n", ""},
      {"\"$ORVANE\" search sounds --in library:Nowhere 2>&-; echo \"exit $?\"", 0, "~\"ok\":false}\nexit 2\n", ""},
      {"\"$ORVANE\" get status 2>&- | grep -c '\"ok\":true'", 0, "1\n", ""},
      {"\"$ORVANE\" search sounds --q rain --format ids 2>&- | wc -l", 0, "3\n", ""},
  });
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
  // What the program says on standard error starts with its console marks.
  for (const auto& entry : fs::recursive_directory_iterator(p.data)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("the test data folder of ORVANE_E2E_DATA_DIR is in use"), std::string::npos) << entry.path() << " holds the program's standard error";
  }
}

// A library registered by an earlier version keeps a uuid of 32 bare digits:
// the ids printed for its sounds go back into every command that reads a sound,
// beside ids of the hyphenated form in the same list.
TEST(ScriptUse, SoundIdsOfEitherUuidFormGoBackIn) {
  testing::TwoLibraryProfile p;
  constexpr const char* kEarlier = "5eed00000000400080000000000000a1";
  const std::string id = std::string(kEarlier) + ":6";
  {
    auto db = dbt::open_test_db(p.data / "db_v5");
    p.add_library(db, 3, kEarlier, "Earlier", p.tmp / "earlier");
    p.add_file(db, kEarlier, 6, "snare.wav", 500);
  }
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] {
    return p.orvane({"search", "sounds", "--limit", "1"}).code == 0;
  }));

  const std::string earlier = "\"$ORVANE\" search sounds --in library:Earlier";
  const std::string changed =
      "\"$ORVANE\" update sounds - --rating 3 --dry-run | grep -o '\"changed\":[0-9]*'";
  const std::pair<std::string, std::string> cases[] = {
      {earlier + " --format ids", id + "\n"},
      {"\"$ORVANE\" search sounds " + id + " --format ids", id + "\n"},
      {"\"$ORVANE\" search sounds 5EED00000000400080000000000000A1:6 --format ids", id + "\n"},
      {earlier + " --format ids | \"$ORVANE\" search sounds - --format ids", id + "\n"},
      {"\"$ORVANE\" search sounds --format ids | \"$ORVANE\" search sounds - --format ids | wc -l",
       "5\n"},
      {earlier + " --not " + id + " --format ids | wc -l", "0\n"},
      {"\"$ORVANE\" update sound " + id + " --rating 3 --dry-run | grep -o '\"changed\":1'",
       "\"changed\":1\n"},
      {earlier + " --format ndjson | " + changed, "\"changed\":1\n"},
      {"\"$ORVANE\" search sounds --format ndjson | " + changed, "\"changed\":5\n"},
  };
  for (const auto& [line, out] : cases) {
    SCOPED_TRACE(line);
    auto got = p.shell(line);
    EXPECT_EQ(got.code, 0) << got.err;
    EXPECT_EQ(got.out, out) << got.err;
    EXPECT_EQ(got.err.find("not an absolute path"), std::string::npos) << got.err;
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
