// The command line end to end: orvane-cli and orvane as a shell runs them,
// against no program, then against a headless running one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/local_socket.h"
#include "test_support/program.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;
using orvane::testing::run_program;

struct Profile : orvane::testing::ProgramProfile {
  Profile() { ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1); }
  orvane::testing::Finished cli(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) const {
    auto e = env;
    for (auto& [k, v] : extra) e[k] = v;
    return run_program(ORVANE_CLI_LAUNCHER, args, e);
  }
};

TEST(CommandLineProgram, AnswersWithoutARunningProgram) {
  Profile p;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{}, 2, "\"no command was given\"", "hint: orvane-cli runs Orvane commands only"},
      {{"-x"}, 2, "\"unknown option: -x\"", ""},
      {{"get", "nope"}, 2, "\"badArgs\"", "unknown target for get: nope (badArgs)\nhint: run: orvane --help\n"},
      {{"help", "foo"}, 2, "\"badArgs\"", "unknown command: foo\nhint: run: orvane --help\n"},
      {{"help", "get", "foo"}, 2, "\"badArgs\"", "unknown command: get foo\nhint: run: orvane --help\n"},
      {{"api", "status"}, 2, "\"badArgs\"", "orvane api was removed (badArgs)\nhint: run: orvane --help\n"},
      {{"--help"}, 0, "Usage: orvane --show-in-library <file>", ""},
      {{"describe", "--json"}, 0, "\"error_codes\":[{\"code\":\"badArgs\",\"exit\":2}", ""},
      {{"get", "status"}, 3, "\"notRunning\"", "Orvane is not running. Start the app, then run this command again.\nhint: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto got = p.cli(c.args);
    EXPECT_EQ(got.code, c.code) << got.err;
    EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
  }
  // In a line format standard output holds data only: a `while read p` loop
  // must never take an error frame for a path.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get", "libraries", "--format", "paths"},
        std::vector<std::string>{"search", "sounds", "--format=ids"},
        std::vector<std::string>{"search", "sounds", "--format", "tsv", "--limit", "x"},
        std::vector<std::string>{"search", "sounds", "--format", "csv", "-q", "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto got = p.cli(args);
    EXPECT_NE(got.code, 0);
    EXPECT_EQ(got.out, "");
    EXPECT_FALSE(got.err.empty());
  }
  EXPECT_EQ(p.cli({"get", "libraries", "--format", "paths"}).code, 3);

  // The schema as a whole: every error code with its exit code in table order,
  // and one entry per command.
  auto described = p.cli({"describe", "--json"});
  auto schema = nlohmann::json::parse(described.out, nullptr, false);
  ASSERT_TRUE(schema.is_object()) << described.out;
  EXPECT_EQ(schema["api_version"], 1);
  EXPECT_FALSE(schema.contains("grammar")) << "only with the unreleased switch";
  const std::pair<int, std::vector<const char*>> exits[] = {
      {2, {"badArgs", "unknownCommand", "notFound", "ambiguous", "notRegistered", "scratchReadOnly", "fieldNotAllowed",
           "destRejected", "notSavable", "badToken", "locked", "confirmRequired", "tooMany", "wrongKind", "nameTaken"}},
      {3, {"notRunning"}},
      {4, {"unreadable"}},
      {5, {"stale", "partial", "incompleteInput", "notReady", "internal", "itemTooLarge", "busy", "requestTooLarge",
           "unsupportedVersion", "writeFailed", "damaged"}},
  };
  nlohmann::json codes = nlohmann::json::array();
  for (const auto& [exit, names] : exits)
    for (const char* name : names) codes.push_back({{"code", name}, {"exit", exit}});
  EXPECT_EQ(schema["error_codes"], codes);
  ASSERT_TRUE(schema["commands"].is_array());
  EXPECT_EQ(schema["commands"].size(), 44u);
  EXPECT_EQ(schema["commands"][0]["name"], "help");

  auto env = p.env;
  env.erase("HOME");
  env.erase("ORVANE_E2E_DATA_DIR");
  auto unknown = run_program(ORVANE_CLI_LAUNCHER, {"get", "status"}, env);
  EXPECT_EQ(unknown.code, 5);
  EXPECT_NE(unknown.out.find("Could not connect to Orvane: the data folder of Orvane could not be determined"), std::string::npos);
}

// A command line the client refuses is refused before any program is asked,
// in the words of the command it names, with exit 2: on standard error as
// the message and its hint, on standard output as the error frame that says
// the same (a byte that is not UTF-8 shown as \xNN in both).
TEST(CommandLineProgram, RefusedArgumentsAnswerInTheirCommandsWordsWithoutAProgram) {
  Profile p;
  // 60,000 deep in one argument (the system takes up to 128 KiB in one).
  const std::string deep = std::string(60000, '[') + "{}" + std::string(60000, ']');
  // The same in a file: read and refused before the program is looked for.
  const std::string deep_file = (p.tmp / "deep.json").string(), missing = (p.tmp / "missing.json").string();
  std::ofstream(deep_file) << deep;
  struct Case {
    std::vector<std::string> args;
    std::string err;  // standard error, whole
  };
  const Case cases[] = {
      {{"search", "sounds", "--strength", "High"}, "strength expects high | medium | low, got: High (badArgs)\n"},
      {{"search", "sounds", "--tag", "A", "--tag-mode", "ANY"}, "--tag-mode expects all | any, got: ANY (badArgs)\n"},
      {{"create", "folder", "--name", "x", "--top", "tags"}, "--top takes collections or libraries, got: tags (badArgs)\n"},
      {{"update", "library", "library:A", "--realtime-updates", "yes"},
       "--realtime-updates takes on or off, got: yes (badArgs)\n"},
      {{"show", "sound"},
       "show sound takes <path> (absolute, or relative to the current folder) (got 0) (badArgs)\n"
       "hint: see: orvane show sound --help\n"},
      {{"update", "tag", "tag:A", "tag:B", "--name", "x"}, "update tag takes one tag (tag:<path> or tag:#<id>) (badArgs)\n"},
      {{"delete", "tag", "--yes"}, "give the tags to delete (tag:<path> or tag:#<id>) (badArgs)\n"},
      {{"get", "tags", "--format", "js\xffon"},
       "--format expects one of json | ndjson | paths | ids | tsv | csv, got: js\\xFFon (badArgs)\n"},
      {{"get", "tags", "--tr\xc3"}, "unknown option for get tags: --tr\\xC3 (badArgs)\nhint: get tags takes: --tree\n"},
      {{"search", "sounds", "--select", deep}, "--select is not valid JSON (nesting deeper than 512 levels) (badArgs)\n"},
      {{"search", "sounds", "--select", deep_file}, "--select is not valid JSON (nesting deeper than 512 levels) (badArgs)\n"},
      {{"update", "sounds", "--plan", deep_file},
       "--plan is not valid JSON (nesting deeper than 512 levels) (badArgs)\n"
       "hint: give the plan as JSON {\"ops\":[…]}, a file path, or - for standard input\n"},
      {{"update", "tags", "--plan", missing},
       "could not read the file for --plan: " + missing + " (No such file or directory) (badArgs)\n"},
      {{"update", "sounds", "123e4567-e89b-12d3-a456-426614174000:1\xff", "--rating", "3"},
       "the reference is not UTF-8 text: 123e4567-e89b-12d3-a456-426614174000:1\\xFF (badArgs)\n"
       "hint: write it in UTF-8, as the app shows it\n"},
  };
  // The test profile's own note on its data folder comes first.
  const auto own_lines = [](std::string err) {
    if (err.find("the test data folder of ORVANE_E2E_DATA_DIR is in use") < err.find('\n')) err.erase(0, err.find('\n') + 1);
    return err;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args).substr(0, 200));
    auto got = p.cli(c.args);
    EXPECT_EQ(got.code, 2) << got.err;
    EXPECT_EQ(own_lines(got.err), c.err);
    auto frame = nlohmann::json::parse(got.out, nullptr, false);
    ASSERT_TRUE(frame.is_object()) << got.out;
    EXPECT_EQ(frame["error"]["code"], "badArgs");
    EXPECT_EQ(frame["error"]["message"].get<std::string>() + " (badArgs)", c.err.substr(0, c.err.find(" (badArgs)\n") + 10));
    EXPECT_EQ(got.out.find("\xEF\xBF\xBD"), std::string::npos) << "no replacement character";
  }
  // In a line format the refusal is on standard error alone.
  auto ids = p.cli({"search", "sounds", "--format", "ids", "--select", deep});
  EXPECT_EQ(ids.code, 2);
  EXPECT_EQ(ids.out, "");
  EXPECT_EQ(own_lines(ids.err), "--select is not valid JSON (nesting deeper than 512 levels) (badArgs)\n");
}

// What the dynamic loader maps for `program`: the file names ldd lists.
std::set<std::string> loaded_libraries(const fs::path& program) {
  std::set<std::string> names;
  FILE* pipe = ::popen(("ldd '" + program.string() + "' 2>&1").c_str(), "r");
  if (!pipe) return names;
  char line[4096];
  const std::regex name(R"(^\s*(\S+\.so[^\s]*))");
  while (std::fgets(line, sizeof line, pipe)) {
    std::cmatch m;
    if (std::regex_search(line, m, name)) names.insert(fs::path(m[1].str()).filename().string());
  }
  ::pclose(pipe);
  return names;
}

// Most of a command's time used to be the loader resolving the window and media
// libraries; the command line must load none of them.
TEST(CommandLineEntry, LoadsNoWindowMediaOrDatabaseLibrary) {
  const std::vector<std::string> heavy = {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcore",
                                          "libsoup", "libavcodec", "libavformat", "libpulse",
                                          "libsqlite3", "libtbb", "libonnxruntime", "libzip"};
  auto heavy_in = [&](const std::set<std::string>& libs) {
    std::vector<std::string> found;
    for (const auto& lib : libs)
      for (const auto& h : heavy)
        if (lib.rfind(h, 0) == 0) found.push_back(lib);
    return found;
  };
  auto entry = loaded_libraries(ORVANE_PROGRAM);
  ASSERT_FALSE(entry.empty()) << "ldd listed nothing for " << ORVANE_PROGRAM;
  EXPECT_EQ(heavy_in(entry), std::vector<std::string>{}) << "orvane loads " << entry.size() << " libraries";
  EXPECT_LT(entry.size(), 40u);
  // The window program beside it does load them: the list above is read right.
  auto window = loaded_libraries(fs::path(ORVANE_PROGRAM).parent_path() / "orvane-app");
  EXPECT_FALSE(heavy_in(window).empty());
}

// `orvane` alone in a folder still answers every command line by itself; a start
// that wants the window says that the window program is missing instead of
// failing silently.
TEST(CommandLineEntry, AnswersWithoutTheWindowProgramBesideIt) {
  Profile p;
  const fs::path lone = p.tmp / "lone" / "orvane";
  fs::create_directories(lone.parent_path());
  fs::copy_file(ORVANE_PROGRAM, lone);
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"get", "status"}, {}, 3, "\"notRunning\"", "Orvane is not running."},
      {{"get", "nope"}, {}, 2, "\"badArgs\"", "unknown target for get: nope"},
      {{}, {{"ORVANE_CLI_RELAY", "1"}}, 2, "\"no command was given\"", ""},
      // The DAW links are removed by the window program, which reads the settings.
      {{"--uninstall-daw-links"}, {}, 1, "",
       "orvane: cannot start the window program to remove the DAW links: " + (lone.parent_path() / "orvane-app").string()},
      {{}, {}, 1, "", "orvane: cannot start the window program: " + (lone.parent_path() / "orvane-app").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto env = p.env;
    for (const auto& [k, v] : c.env) env[k] = v;
    auto got = run_program(lone, c.args, env);
    EXPECT_EQ(got.code, c.code) << got.err;
    EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
    EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
  }
}

// Ctrl+C during an export that stops when asked (a clip run, a library
// export, their dry runs): the client asks the program to stop and keeps
// reading, so what was written is printed and the run ends with its
// cancelled record (exit 5), not with nothing at all, and it says what is
// kept. A plain copy is not stopped part way by the program, so Ctrl+C ends
// the client at once without asking or promising anything. The program here
// is a stand-in that answers one item, then waits for the request to stop.
TEST(CommandLineProgram, CtrlCDuringAnExportSaysWhatItStops) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before --dest
    std::string said;               // empty: nothing said, the client ends at once
  };
  const std::string again = " (press Ctrl+C again to quit at once)\n";
  const std::string clips =
      "orvane: stopping the clip being written (no partial file is left); the clips already "
      "written stay" +
      again;
  const std::string libraries =
      "orvane: stopping the library being written (no partial file is left); the .ovlib files "
      "already written stay" +
      again;
  const std::string dry_run =
      "orvane: stopping (--dry-run: nothing was written; press Ctrl+C again to quit at once)\n";
  const Case cases[] = {
      {"clips at a speed", {"export", "files", "--q", "*", "--speed", "0.5"}, clips},
      {"clips of a range",
       {"export", "files", "--q", "*", "--range", "1-2", "--speed", "1"},
       clips},
      {"libraries", {"export", "library", "library:Foley"}, libraries},
      {"a dry run of clips", {"export", "files", "--q", "*", "--speed", "2", "--dry-run"}, dry_run},
      // Plain copies, also at speed 1 written another way, are not stopped
      // part way: nothing is promised.
      {"copies", {"export", "files", "--q", "*"}, ""},
      {"copies at speed 1", {"export", "files", "--q", "*", "--speed", "1.00"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    auto path = platform::cli_pipe_path(p.data);
    ASSERT_TRUE(path);
    auto listener = platform::SocketListener::bind(*path);
    ASSERT_TRUE(listener) << listener.error();
    std::promise<void> first_item;
    auto item_sent = first_item.get_future();
    std::string asked;
    std::thread program([&] {
      auto conn = listener->accept();
      if (!conn) return first_item.set_value();
      (void)conn->read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
      (void)conn->write_all_within(
          "{\"seq\":0,\"items\":[{\"dest\":\"/out/a.wav\",\"id\":\"x:1\"}]}\n", 5s);
      first_item.set_value();
      asked = conn->read_line_until(4096, std::chrono::steady_clock::now() + 20s).text;
      (void)conn->write_all_within(
          "{\"cancelled\":true,\"count\":1,\"end\":true,\"error\":{\"code\":\"partial\","
          "\"hint\":null,\"message\":\"cancelled after 1 files were written\"}}\n",
          5s);
      conn->shutdown_write();
    });
    auto args = c.args;
    for (const std::string& more : {std::string("--dest"), (p.tmp / "out").string(),
                                    std::string("--format"), std::string("ndjson")})
      args.push_back(more);
    // Ctrl+C as a terminal sends it to a job in the foreground.
    const orvane::testing::program_detail::DefaultSignals foreground({SIGINT});
    orvane::testing::Program client(ORVANE_CLI_LAUNCHER, args, p.env, foreground.get());
    ASSERT_EQ(item_sent.wait_for(30s), std::future_status::ready);
    client.signal(SIGINT);
    auto done = client.wait();
    program.join();
    if (c.said.empty()) {
      EXPECT_EQ(asked, "");
      EXPECT_EQ(done.code, 128 + SIGINT) << done.err;
      EXPECT_EQ(done.err.find("stopping"), std::string::npos) << done.err;
      continue;
    }
    EXPECT_EQ(asked, "{\"cancel\":true}");
    EXPECT_EQ(done.code, 5) << done.err;
    EXPECT_EQ(
        done.out,
        "{\"dest\":\"/out/a.wav\",\"id\":\"x:1\"}\n"
        "{\"cancelled\":true,\"count\":1,\"error\":{\"code\":\"partial\",\"hint\":null,\"message\":"
        "\"cancelled after 1 files were written\"}}\n");
    EXPECT_NE(done.err.find(c.said), std::string::npos) << done.err;
  }
}

// Ctrl+C during a change: the program makes it whole or not at all, so the
// client says so and keeps waiting for the answer, which it prints as usual;
// a second Ctrl+C ends it at once, saying the change still ends in the
// program. The program is a stand-in that answers when the test lets it.
TEST(CommandLineProgram, CtrlCDuringAChangeWaitsForItsAnswer) {
  using namespace std::chrono_literals;
  struct Case {
    int interrupts;
    int code;
    std::string out;
    std::vector<std::string> said;  // on standard error, in order
  };
  const std::string answer = "{\"api_version\":1,\"ok\":true,\"result\":{\"changed\":3}}\n";
  const std::string waiting = "orvane: a change is made whole or not at all and is not stopped part way; waiting for its answer";
  const Case cases[] = {
      {1, 0, answer, {waiting}},
      {2, 130, "", {waiting, "orvane: stopped waiting; Orvane still ends the change as one step ('orvane undo --dry-run'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interrupts);
    Profile p;
    auto path = platform::cli_pipe_path(p.data);
    ASSERT_TRUE(path);
    auto listener = platform::SocketListener::bind(*path);
    ASSERT_TRUE(listener) << listener.error();
    std::promise<void> request_read;
    auto read = request_read.get_future();
    std::promise<void> may_answer;
    auto answer_now = may_answer.get_future();
    std::thread program([&] {
      auto conn = listener->accept();
      if (conn) (void)conn->read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
      request_read.set_value();
      // Held open until then: the client must not see the connection end.
      if (!conn || answer_now.wait_for(30s) != std::future_status::ready || c.code != 0) return;
      (void)conn->write_all_within(answer, 5s);
      conn->shutdown_write();
    });
    // Standard error into a file, read while the client runs.
    const auto err_file = p.tmp / "client.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, (p.tmp / "client.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t client = orvane::testing::program_detail::spawn(
        ORVANE_CLI_LAUNCHER, {"update", "sounds", "--q", "rain", "--rating", "3"}, p.env, fa);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_GT(client, 0);
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready);
    auto said = [&](const std::string& text) {
      return orvane::testing::eventually([&] { return orvane::testing::read_text(err_file).find(text) != std::string::npos; });
    };
    for (int i = 0; i < c.interrupts; ++i) {
      ::kill(client, SIGINT);
      EXPECT_TRUE(said(c.said[static_cast<std::size_t>(i)])) << orvane::testing::read_text(err_file);
    }
    if (c.code == 0) may_answer.set_value();
    int status = 0;
    ASSERT_EQ(::waitpid(client, &status, 0), client);
    if (c.code != 0) may_answer.set_value();
    program.join();
    EXPECT_EQ(orvane::testing::program_detail::exit_code(status), c.code);
    EXPECT_EQ(orvane::testing::read_text(p.tmp / "client.out"), c.out);
  }
}

TEST(CommandLineProgram, TalksToTheRunningProgram) {
  Profile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  auto status = p.cli({"get", "status"});
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("\"result\":{\"api_version\":1,\"app_version\":"), std::string::npos) << status.out;

  std::ofstream(p.tmp / "noise.wav") << "not audio at all";
  auto probe = p.cli({"probe", "files", (p.tmp / "noise.wav").string(), "--format", "tsv", "--encoding", "utf8"});
  EXPECT_EQ(probe.code, 4) << probe.err;
  EXPECT_NE(probe.out.find("input\tpath\treadable\treason\n"), std::string::npos) << probe.out;
  EXPECT_NE(probe.err.find("Orvane cannot read this file as audio (the header cannot be read, or the format is not supported: invalid header: not a file format Orvane reads): " +
                           (p.tmp / "noise.wav").string() + " (unreadable)"),
            std::string::npos)
      << probe.err;

  // A FIFO is never opened, so probing one neither blocks nor keeps a list
  // slot: after more probes than there are slots, a list command still runs.
  // One after another: probes running side by side may fill the slots for a
  // moment and be answered busy, which is right.
  const auto fifo = p.tmp / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int i = 0; i < 9; ++i) {
    orvane::testing::Program running(ORVANE_CLI_LAUNCHER, std::vector<std::string>{"probe", "files", fifo.string()}, p.env);
    auto got = running.wait(std::chrono::seconds(20));
    EXPECT_EQ(got.code, 4) << got.out << got.err;
    EXPECT_NE(got.out.find("the header cannot be read"), std::string::npos) << got.out;
  }
  auto list = p.cli({"get", "libraries"});
  EXPECT_EQ(list.code, 0) << list.out << list.err;

  // With no step the undo verbs answer zero counts and succeed; each is
  // recorded in the operations log.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"undo"}, {"undo", "--dry-run"}, {"redo"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto got = p.cli(args);
    EXPECT_EQ(got.code, 0) << got.out << got.err;
    auto reply = nlohmann::json::parse(got.out, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << got.out;
    EXPECT_EQ(reply["ok"], true) << got.out;
    const nlohmann::json zero = {{"dry_run", args.size() == 2}, {"operation", nullptr}, {"recorded", 0},
                                 {"reverted", 0}, {"skipped", 0}, {"undo_available", false}};
    EXPECT_EQ(reply["result"], zero) << got.out;
  }
  std::ifstream operations(p.data / "logs" / "cli-operations.log");
  std::vector<std::string> logged;
  for (std::string line; std::getline(operations, line);) logged.push_back(line.substr(line.find('\t') + 1));
  EXPECT_EQ(logged, (std::vector<std::string>{"orvane undo\treverted=0 skipped=0\tok\tundo:none",
                                              "orvane undo --dry-run\treverted=0 skipped=0\tdry-run\tundo:none",
                                              "orvane redo\treverted=0 skipped=0\tok\tundo:none"}));

  auto change = p.cli({"delete", "tag", "tag:#1", "--yes"});
  EXPECT_EQ(change.code, 2) << change.err;
  EXPECT_NE(change.out.find("no tag has the id 1: it no longer exists"), std::string::npos) << change.out;

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace
}  // namespace orvane::cli
