// The program run as a subprocess in a temporary profile: mode choice, locks,
// data folders, and a headless start from set-up to exit.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "platform/instance_lock.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"

namespace orvane::startup {
namespace {
namespace fs = std::filesystem;
using orvane::testing::eventually;
using orvane::testing::Finished;
using orvane::testing::Program;
using orvane::testing::run_program;
using orvane::testing::write_text;

const fs::path kProgram = ORVANE_PROGRAM;

// A profile in a temporary folder: data under data/, sockets under run/.
struct Profile : orvane::testing::ProgramProfile {
  Profile() {
    // The test process looks at the same sockets as the program.
    ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
  }
  Finished run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) const {
    auto e = env;
    for (auto& [k, v] : extra) e[k] = v;
    return run_program(kProgram, args, e);
  }
};

// Answers each request on the command-line socket of `data` with `reply`.
class FakeRunningApp {
 public:
  FakeRunningApp(const fs::path& data, std::string reply) {
    auto path = platform::cli_pipe_path(data);
    auto listener = platform::SocketListener::bind(*path);
    listener_ = std::make_shared<platform::SocketListener>(std::move(*listener));
    thread_ = std::thread([l = listener_, reply, this] {
      while (!stop_) {
        auto c = l->accept();
        if (!c || stop_) return;
        if (auto line = c->read_line()) (void)c->write_all(reply + "\n");
      }
    });
  }
  ~FakeRunningApp() {
    stop_ = true;
    (void)platform::connect_socket(listener_->path());
    thread_.join();
  }

 private:
  std::shared_ptr<platform::SocketListener> listener_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(ModeChoice, CommandLinesWithoutARunningApplication) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool relay;
    int code;
    const char* out;
  };
  const Case cases[] = {
      {"command", {"get", "status"}, false, 3, "\"notRunning\""},
      {"help needs no running application", {"help"}, false, 0, "Usage: orvane --show-in-library"},
      {"a malformed command line is answered at once", {"get", "nope"}, false, 2, "\"badArgs\""},
      {"relay with a command behaves the same", {"get", "status"}, true, 3, "\"notRunning\""},
      {"relay without a command", {}, true, 2, "no command was given"},
      {"DAW-link removal first", {"--uninstall-daw-links", "get", "status"}, false, 0, ""},
      {"DAW-link switch not first", {"get", "status", "--uninstall-daw-links"}, false, 2, "\"badArgs\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    auto got = p.run(c.args, c.relay ? std::map<std::string, std::string>{{"ORVANE_CLI_RELAY", "1"}}
                                     : std::map<std::string, std::string>{});
    EXPECT_EQ(got.code, c.code) << got.err;
    EXPECT_NE(got.out.find(c.out), std::string::npos) << got.out;
    EXPECT_FALSE(fs::exists(p.data / "logs")) << "a client never sets up the application";
    // Not running is said with the data folder looked at, which an app
    // started with another environment would not share.
    if (c.code == 3) {
      EXPECT_NE(got.err.find("the one this command looked at (" + p.data.string() + ", chosen by ORVANE_E2E_DATA_DIR)"),
                std::string::npos)
          << got.err;
    }
  }
}

// From a home folder where the app never ran, whatever chose the data folder:
// the hint names the folder and what chose it, and the command makes no folder.
TEST(ModeChoice, NotRunningNamesWhatChoseTheDataFolderAndMakesNone) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;  // "" unsets
    std::string folder;                      // under the profile
    std::string chosen;
  };
  const Case cases[] = {
      {"the test data folder", {}, "data", "chosen by ORVANE_E2E_DATA_DIR"},
      {"XDG_DATA_HOME", {{"ORVANE_E2E_DATA_DIR", ""}, {"XDG_DATA_HOME", "@/xdg"}}, "xdg/orvane", "chosen by XDG_DATA_HOME"},
      {"LOCALAPPDATA before XDG_DATA_HOME", {{"ORVANE_E2E_DATA_DIR", ""}, {"LOCALAPPDATA", "@/local"}, {"XDG_DATA_HOME", "@/xdg"}},
       "local/orvane", "chosen by LOCALAPPDATA"},
      {"HOME", {{"ORVANE_E2E_DATA_DIR", ""}}, "home/.local/share/orvane",
       "chosen by HOME, as neither LOCALAPPDATA nor XDG_DATA_HOME is set to a full path"},
      {"HOME past a relative XDG_DATA_HOME", {{"ORVANE_E2E_DATA_DIR", ""}, {"XDG_DATA_HOME", "xdg"}}, "home/.local/share/orvane",
       "chosen by HOME, as neither LOCALAPPDATA nor XDG_DATA_HOME is set to a full path"},
      {"HOME, no runtime folder", {{"ORVANE_E2E_DATA_DIR", ""}, {"XDG_RUNTIME_DIR", ""}}, "home/.local/share/orvane",
       "chosen by HOME, as neither LOCALAPPDATA nor XDG_DATA_HOME is set to a full path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    auto env = p.env;
    for (const auto& [k, v] : c.env) {
      if (v.empty()) env.erase(k);
      else env[k] = v[0] == '@' ? (p.tmp / v.substr(2)).string() : v;
    }
    const fs::path folder = p.tmp / c.folder;
    auto got = run_program(kProgram, {"get", "status"}, env);
    EXPECT_EQ(got.code, 3) << got.out << got.err;
    EXPECT_NE(got.err.find("the one this command looked at (" + folder.string() + ", " + c.chosen + ")"), std::string::npos)
        << got.err;
    EXPECT_FALSE(fs::exists(folder)) << "a client made the data folder";
    EXPECT_FALSE(fs::exists(p.tmp / "run" / "orvane")) << "a client made the runtime folder";
  }
}

TEST(ModeChoice, CommandLinesReachARunningApplication) {
  Profile p;
  FakeRunningApp app(p.data, R"({"api_version":1,"ok":true,"result":42})");
  auto listed = p.run({"get", "status"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\"result\":42"), std::string::npos);
  auto help = p.run({"help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage:"), std::string::npos);
  auto bad = p.run({"get", "nope"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.out.find("\"badArgs\""), std::string::npos);
}

TEST(ModeChoice, LockHeldButSilent) {
  Profile p;
  auto held = platform::try_lock_instance(p.data);
  ASSERT_EQ(held.kind, platform::LockProbeKind::Taken);
  // The client is handed the command without a socket, tries, and reports.
  auto client = p.run({"get", "status"});
  EXPECT_EQ(client.code, 5) << client.err;
  EXPECT_NE(client.out.find("Could not connect to Orvane"), std::string::npos);
  // A windowed start never runs beside a holder that does not answer.
  auto windowed = p.run({});
  EXPECT_EQ(windowed.code, 1);
  EXPECT_NE(windowed.err.find("does not answer: " + p.data.string()), std::string::npos) << windowed.err;
  EXPECT_FALSE(fs::exists(p.data / "logs"));
}

// instance.lock that cannot be locked is treated as held by someone: the start
// stops with its own message rather than run beside another instance.
TEST(ModeChoice, LockThatCannotBeTakenStopsTheStart) {
  Profile p;
  fs::create_directories(p.data / "instance.lock");
  auto windowed = p.run({});
  EXPECT_EQ(windowed.code, 1) << windowed.err;
  EXPECT_NE(windowed.err.find("[startup] instance.lock cannot be taken, so the start was stopped: "), std::string::npos)
      << windowed.err;
  EXPECT_EQ(windowed.err.find("[portable]"), std::string::npos) << "not the portable edition";
  EXPECT_FALSE(fs::exists(p.data / "logs")) << "nothing was set up";
}

// A display that will not open is said on standard error in English (no
// locale is set), and the program runs on without a window.
TEST(ModeChoice, ADisplayThatWillNotOpenIsSaidAndTheStartGoesOnWithoutAWindow) {
  Profile p;
  auto env = p.env;
  env.erase("ORVANE_HEADLESS");
  env["DISPLAY"] = ":65432";
  orvane::testing::Program app(kProgram, {}, env);
  EXPECT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  app.signal(SIGTERM);
  auto ended = app.wait();
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_NE(ended.err.find("[startup] the display cannot be opened, so Orvane starts without a window (DISPLAY=:65432, "
                           "WAYLAND_DISPLAY=)"),
            std::string::npos)
      << ended.err;
}

TEST(ModeChoice, UnknownDataFolderIsAConnectFailure) {
  Profile p;
  auto env = p.env;
  env.erase("HOME");
  env.erase("ORVANE_E2E_DATA_DIR");
  auto got = run_program(kProgram, {"get", "status"}, env);
  EXPECT_EQ(got.code, 5);
  EXPECT_NE(got.out.find("the data folder of Orvane could not be determined"), std::string::npos);
}

// A test data folder outside the temporary folder is a bad argument, said in
// English on a line of its own, for the window and the command line alike.
TEST(DataRoot, OverrideOutsideTheTemporaryFolderIsABadArgument) {
  Profile p;
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"get", "status"}}) {
    auto got = p.run(args, {{"ORVANE_E2E_DATA_DIR", "/var/lib/orvane-not-temp"}});
    EXPECT_EQ(got.code, 2);
    EXPECT_NE(got.err.find("ORVANE_E2E_DATA_DIR must name a folder inside the system's temporary folder ("), std::string::npos)
        << got.err;
    EXPECT_TRUE(got.err.ends_with("not /var/lib/orvane-not-temp\n")) << got.err;
  }
}

TEST(DataRoot, OverrideWithoutPermissionIsIgnored) {
  Profile p;
  auto got = p.run({"get", "status"}, {{"ORVANE_ALLOW_TEST_PROFILE_OVERRIDE", "true"}});
  EXPECT_NE(got.err.find("ORVANE_E2E_DATA_DIR is set but ORVANE_ALLOW_TEST_PROFILE_OVERRIDE=1 is not, so it is ignored"),
            std::string::npos);
  // The standard folder under HOME was looked at instead.
  EXPECT_NE(got.err.find("looked at (" + (p.tmp / "home" / ".local" / "share" / "orvane").string() + ", chosen by HOME"),
            std::string::npos)
      << got.err;
}

// A headless application: serves until SIGTERM.
class RunningApp {
 public:
  RunningApp(const fs::path& exe, const std::map<std::string, std::string>& env, fs::path pipe_root)
      : program_(exe, {}, env), pipe_root_(std::move(pipe_root)) {}
  bool wait_until_serving() {
    return eventually([&] { return platform::cli_pipe_answers(pipe_root_); });
  }
  Finished stop() {
    program_.signal(SIGTERM);
    return program_.wait();
  }

 private:
  Program program_;
  fs::path pipe_root_;
};

TEST(HeadlessStart, ServesUntilSignalledAndCleansUpAtExit) {
  Profile p;
  RunningApp app(kProgram, p.env, p.data);
  ASSERT_TRUE(app.wait_until_serving());

  auto cmd = p.run({"get", "status"});
  EXPECT_EQ(cmd.code, 0) << cmd.err;
  EXPECT_NE(cmd.out.find("\"index_ready\""), std::string::npos) << cmd.out;
  auto second = p.run({});
  EXPECT_EQ(second.code, 0) << "a second start is forwarded to the running one: " << second.err;

  write_text(p.data / "mcp-endpoint.json", "{}");
  auto done = app.stop();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_FALSE(fs::exists(p.data / "mcp-endpoint.json")) << "exit removes the endpoint files";
  EXPECT_TRUE(fs::is_empty(p.tmp / "run" / "orvane")) << "exit removes its socket files";
  EXPECT_EQ(platform::try_lock_instance(p.data).kind, platform::LockProbeKind::Taken);

  std::string log = orvane::testing::read_text(p.data / "logs" / "current.log");
  EXPECT_NE(log.find("=== セッション開始 ==="), std::string::npos);
  EXPECT_NE(log.find("compose 失敗"), std::string::npos);

  // The next start rotates this run's log.
  RunningApp again(kProgram, p.env, p.data);
  ASSERT_TRUE(again.wait_until_serving());
  EXPECT_EQ(again.stop().code, 0);
  int rotated = 0;
  for (const auto& e : fs::directory_iterator(p.data / "logs"))
    rotated += e.path().filename().string() != "current.log";
  EXPECT_EQ(rotated, 1);
}

// Anything may stand where a start-up file should be: a FIFO would block the
// read for ever (before the socket exists, with the exit signals blocked),
// a link to /dev/zero would never end.
TEST(HeadlessStart, StartUpFilesThatAreNotRegularFilesNeitherHangNorGrow) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Profile p;
    fs::create_directories(p.data);
    c.make(p.data / "library-roots.json");
    RunningApp app(kProgram, p.env, p.data);
    ASSERT_TRUE(app.wait_until_serving());
    EXPECT_EQ(app.stop().code, 0);
  }
}

// Libraries start threads of their own while they load, before main can block
// the exit signals; a SIGTERM the kernel hands to one of them must still take
// the exit steps rather than end the process (exit 143).
TEST(HeadlessStart, SignalTakenByAThreadThatDoesNotBlockItStillRunsTheExitSteps) {
  Profile p;
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  write_text(p.data / "mcp-endpoint.json", "{}");
  constexpr unsigned long long kTermBit = 1ull << (SIGTERM - 1);
  // Directed at that one thread, as the kernel may do with a process-wide
  // signal. Short-lived threads come and go: one that ended between the
  // listing and the signal is looked for again.
  long sent = -1;
  for (int attempt = 0; attempt < 50 && sent != 0; ++attempt) {
    pid_t target = app.pid();
    for (const auto& t : orvane::testing::process_threads(app.pid()))
      if (t.tid != app.pid() && !(t.blocked & kTermBit)) target = t.tid;
    sent = ::syscall(SYS_tgkill, app.pid(), target, SIGTERM);
    if (sent != 0 && errno != ESRCH) break;
  }
  ASSERT_EQ(sent, 0) << std::strerror(errno);
  auto done = app.wait();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_FALSE(fs::exists(p.data / "mcp-endpoint.json")) << "the exit steps ran";
}

// A stopped instance still has its sockets accept connections; a second start
// must give up on it and say so rather than wait for ever.
TEST(HeadlessStart, SecondStartBesideAStoppedInstanceReportsItNotAnswering) {
  Profile p;
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  app.signal(SIGSTOP);
  // The stop lands asynchronously: every thread of the first program is
  // stopped before the second one asks it.
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(app.pid()) + "/task", ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (orvane::testing::read_proc_text(it->path() / "status").find("State:\tT") == std::string::npos) return false;
    return !ec;
  }));
  auto second = p.run({});
  app.signal(SIGCONT);
  EXPECT_EQ(second.code, 1) << second.err;
  EXPECT_NE(second.err.find("does not answer: " + p.data.string()), std::string::npos) << second.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// A peer that connects to the second-start socket and stops half-way through
// its line must not keep the next second start from being answered.
TEST(HeadlessStart, SecondStartBesideAStalledPeerIsStillForwarded) {
  Profile p;
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  std::optional<fs::path> socket;
  for (const auto& e : fs::directory_iterator(p.tmp / "run" / "orvane"))
    if (e.path().filename().string().starts_with("orvane-app-")) socket = e.path();
  ASSERT_TRUE(socket) << "the second-start socket is there";
  auto stalled = platform::connect_socket(*socket);
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(stalled->write_all(R"({"args":[)"));
  auto second = p.run({});
  EXPECT_EQ(second.code, 0) << "a second start is forwarded beside the stalled peer: " << second.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

// Closing the terminal that started the program hangs it up: the exit steps
// still run and the exit is a clean one.
TEST(HeadlessStart, HangUpRunsTheExitSteps) {
  Profile p;
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  app.signal(SIGHUP);
  auto done = app.wait();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_FALSE(fs::exists(p.data / "mcp-endpoint.json")) << "the exit steps ran";
}

// A file where the logs folder should be costs the log file, not the console log.
TEST(HeadlessStart, LogsPathThatIsAFileKeepsTheConsoleLog) {
  Profile p;
  write_text(p.data / "logs", "not a folder");
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  app.signal(SIGTERM);
  auto done = app.wait();
  EXPECT_EQ(done.code, 0) << done.err;
  EXPECT_NE(done.err.find("[logging] ログディレクトリ作成失敗: "), std::string::npos) << done.err;
  EXPECT_NE(done.err.find("compose 失敗"), std::string::npos) << "console logging stays on: " << done.err;
}

TEST(HeadlessStart, LockIsFreedWhenTheHolderIsKilled) {
  Profile p;
  Program app(kProgram, {}, p.env);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
  EXPECT_EQ(platform::try_lock_instance(p.data).kind, platform::LockProbeKind::HeldElsewhere);
  app.signal(SIGKILL);
  app.wait();
  EXPECT_EQ(platform::try_lock_instance(p.data).kind, platform::LockProbeKind::Taken);
}

// A killed instance leaves its socket file behind: the next start replaces it
// and serves on it, owner-only even when started with a permissive umask.
TEST(HeadlessStart, RestartAfterAKillReplacesTheLeftoverSocket) {
  Profile p;
  {
    Program killed(kProgram, {}, p.env);
    ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); }));
    killed.signal(SIGKILL);
    killed.wait();
  }
  auto path = platform::cli_pipe_path(p.data);
  ASSERT_TRUE(path);
  ASSERT_TRUE(fs::exists(fs::symlink_status(*path))) << "the killed instance left no socket to replace";

  const mode_t old_mask = ::umask(0);
  Program app(kProgram, {}, p.env);
  ::umask(old_mask);
  ASSERT_TRUE(eventually([&] { return platform::cli_pipe_answers(p.data); })) << "the restart does not serve";
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

TEST(PortableEdition, SecondStartOfTheSameFolderExitsWith1) {
  Profile p;
  fs::path root = p.tmp / "Carry";
  fs::create_directories(root / "app" / "linux");
  fs::create_directories(root / "shared");
  fs::copy_file(kProgram, root / "app" / "linux" / "orvane");
  fs::copy_file(kProgram.parent_path() / "orvane-app", root / "app" / "linux" / "orvane-app");
  auto env = p.env;
  env.erase("ORVANE_E2E_DATA_DIR");

  RunningApp first(root / "app" / "linux" / "orvane", env, root);
  ASSERT_TRUE(first.wait_until_serving());
  auto second = run_program(root / "app" / "linux" / "orvane", {}, env);
  EXPECT_EQ(second.code, 1);
  EXPECT_NE(second.err.find("[portable] Orvane already runs from this folder, so this start ends: " + root.string()),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(fs::exists(root / "local" / "linux" / "instance.lock"));
  EXPECT_TRUE(fs::exists(root / "local" / "linux" / "logs" / "current.log"));
  EXPECT_TRUE(fs::is_directory(root / "shared" / "db_v5"));
  EXPECT_TRUE(fs::is_directory(root / "local" / "linux" / "webview"));
  EXPECT_EQ(first.stop().code, 0);
}

// A portable folder whose web view folder cannot be made (here a file stands
// in its place, as a read-only medium would refuse it): the start stops with
// exit code 1 before set-up, its box in the window's language naming the folder.
TEST(PortableEdition, WebViewFolderThatCannotBeMadeStopsTheStartInTheWindowsLanguage) {
  Profile p;
  fs::path root = p.tmp / "Carry";
  fs::create_directories(root / "app" / "linux");
  fs::create_directories(root / "local" / "linux");
  fs::copy_file(kProgram, root / "app" / "linux" / "orvane");
  fs::copy_file(kProgram.parent_path() / "orvane-app", root / "app" / "linux" / "orvane-app");
  const fs::path webview = root / "local" / "linux" / "webview";
  write_text(webview, "");
  write_text(root / "local" / "linux" / "splash-locale", "en");
  auto env = p.env;
  env.erase("ORVANE_E2E_DATA_DIR");

  auto started = run_program(root / "app" / "linux" / "orvane", {}, env);
  EXPECT_EQ(started.code, 1) << started.err;
  EXPECT_NE(started.err.find("[portable] WebView データ置き場を作成できません: " + webview.string()), std::string::npos)
      << started.err;
  EXPECT_NE(started.err.find("Orvane cannot start: The portable edition's data folder could not be created.\n\n" +
                             webview.string() + "\n\nThe medium may be read-only"),
            std::string::npos)
      << started.err;
  EXPECT_TRUE(fs::is_regular_file(webview)) << "the file in its place is left as it was";
  EXPECT_FALSE(fs::exists(root / "shared" / "db_v5")) << "nothing was set up";
}

}  // namespace
}  // namespace orvane::startup
