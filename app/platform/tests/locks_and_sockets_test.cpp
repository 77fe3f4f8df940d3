#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "platform/file_tree.h"
#include "platform/data_paths.h"
#include "platform/dead_sockets.h"
#include "platform/instance_lock.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "test_support/process_handle.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

namespace orvane::platform {
namespace {
using orvane::testing::TempDir;
using orvane::testing::write_text;

// Runs `probe` in a child process and returns its LockProbeKind as the exit code.
int probe_in_child(const fs::path& folder) {
  pid_t pid = ::fork();
  if (pid == 0) {
    auto p = try_lock_instance(folder);
    ::_exit(static_cast<int>(p.kind));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WEXITSTATUS(status);
}

TEST(InstanceLock, IsExclusiveAcrossProcessesAndFreedWhenReleased) {
  TempDir tmp;
  fs::path folder = tmp / "data" / "nested";
  auto first = try_lock_instance(folder);
  ASSERT_EQ(first.kind, LockProbeKind::Taken) << first.error;
  EXPECT_TRUE(fs::exists(folder / "instance.lock")) << "folder and file are created";
  EXPECT_EQ(probe_in_child(folder), static_cast<int>(LockProbeKind::HeldElsewhere));
  first.handle = LockHandle();
  EXPECT_EQ(probe_in_child(folder), static_cast<int>(LockProbeKind::Taken));
}

TEST(InstanceLock, ProgramsStartedByTheHolderDoNotInheritIt) {
  TempDir tmp;
  // The holder starts a long-lived program, then ends: the lock must be free
  // although that program still runs. `exec_done` closes when the exec happened
  // (its write end is close-on-exec); `pid_pipe` tells us whom to stop later.
  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    auto p = try_lock_instance(tmp.path());
    if (p.kind != LockProbeKind::Taken) ::_exit(9);
    int exec_done[2];
    if (::pipe2(exec_done, O_CLOEXEC) != 0) ::_exit(7);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(exec_done[0]);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(8);
    }
    ::close(exec_done[1]);
    char c;
    while (::read(exec_done[0], &c, 1) > 0) {
    }
    (void)::write(pid_pipe[1], &child, sizeof child);
    ::_exit(0);
  }
  ::close(pid_pipe[1]);
  pid_t grandchild = 0;
  ASSERT_EQ(::read(pid_pipe[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  ::close(pid_pipe[0]);
  // Not this process's child: once it ends, its number may be another
  // process's, so it is ended through a handle on the process itself.
  const orvane::testing::ProcessHandle started(grandchild);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(started.valid()) << std::strerror(errno);
  EXPECT_EQ(started.signal(0), 0) << "the started program still runs";
  EXPECT_EQ(probe_in_child(tmp.path()), static_cast<int>(LockProbeKind::Taken));
  started.signal(SIGKILL);
}

TEST(InstanceLock, ErrorWhenTheFolderCannotBeMade) {
  TempDir tmp;
  write_text(tmp / "file", "x");
  auto p = try_lock_instance(tmp / "file" / "sub");
  EXPECT_EQ(p.kind, LockProbeKind::Error);
  EXPECT_FALSE(p.error.empty());
}

// A lock that cannot be taken is reported as such, never as taken: the start
// must not run as if it were the only instance.
TEST(InstanceLock, AFolderInPlaceOfTheFileIsAnErrorNotALock) {
  TempDir tmp;
  std::filesystem::create_directories(tmp / "instance.lock");
  std::string error;
  EXPECT_EQ(acquire_instance_lock(tmp.path(), error), LockProbeKind::Error);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(instance_lock_kept());
}

TEST(DataFolder, WritabilityIsProbedWithARealFile) {
  TempDir tmp;
  EXPECT_TRUE(check_folder_writable(tmp.path()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "the probe file is removed";
  // Refused even to root: a file system that takes no new files.
  auto refused = check_folder_writable("/sys/kernel");
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

TEST(LocalSocket, CliPipeNameHashesTheLowerCasedPath) {
  // Case-sensitive file systems: the path is hashed as it is.
  EXPECT_NE(cli_pipe_name("/Data/Orvane"), cli_pipe_name("/data/orvane"));
  EXPECT_EQ(cli_pipe_name(""), "orvane-cli-cbf29ce484222325");
  EXPECT_NE(cli_pipe_name("/data/a"), cli_pipe_name("/data/b"));
  EXPECT_EQ(cli_pipe_name("/x").rfind("orvane-cli-", 0), 0u);
  EXPECT_EQ(cli_pipe_name("/x").size(), std::string("orvane-cli-").size() + 16);
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
}

// A command line that finds no program names the socket it tried, and says
// where it looked when XDG_RUNTIME_DIR is unset (a cron job).
TEST(LocalSocket, AFailedConnectionNamesTheSocketItTried) {
  TempDir tmp;
  orvane::testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  orvane::testing::ScopedEnv data_home("XDG_DATA_HOME", (tmp / "share").string());
  const std::string unset_note = "XDG_RUNTIME_DIR is unset, so it was looked for in the data folder";
  {
    orvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    auto path = cli_pipe_path(tmp / "data");
    ASSERT_TRUE(path) << path.error();
    auto failed = open_cli_pipe(tmp / "data");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("(socket " + path->string() + "; "), std::string::npos) << failed.error();
    EXPECT_NE(failed.error().find(unset_note), std::string::npos) << failed.error();
  }
  orvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (tmp / "run").string());
  std::filesystem::create_directories(tmp / "run");
  auto path = cli_pipe_path(tmp / "data");
  ASSERT_TRUE(path) << path.error();
  auto failed = open_cli_pipe(tmp / "data");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(socket " + path->string() + ")"), std::string::npos) << failed.error();
  EXPECT_EQ(failed.error().find(unset_note), std::string::npos);
}

// A relative XDG_RUNTIME_DIR names no folder (XDG says so): the program and its
// command line, each in its own working folder, both use the data folder's,
// and the failure says why; nothing is made below the working folder.
TEST(LocalSocket, ARelativeRuntimeFolderIsIgnoredOnBothSides) {
  TempDir tmp;
  orvane::testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  orvane::testing::ScopedEnv data_home("XDG_DATA_HOME", (tmp / "share").string());
  orvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", "relative-run");
  auto dir = runtime_folder();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, tmp / "share" / "orvane" / "run");
  EXPECT_EQ(fs::status(tmp / "share" / "orvane").permissions() & fs::perms::all, fs::perms::owner_all);
  auto failed = open_cli_pipe(tmp / "data");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(socket " + (*dir / cli_pipe_name(tmp / "data")).string() + "; "), std::string::npos)
      << failed.error();
  EXPECT_NE(failed.error().find("XDG_RUNTIME_DIR is not a full path (relative-run), so it is ignored"), std::string::npos)
      << failed.error();
  EXPECT_FALSE(fs::exists("relative-run"));
}

// The command line only looks: a client before the program ever ran makes
// neither the runtime folder nor the data folder.
TEST(LocalSocket, TheCommandLineMakesNoFolderLookingForTheProgram) {
  TempDir tmp;
  orvane::testing::ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
  orvane::testing::ScopedEnv data_home("XDG_DATA_HOME", (tmp / "share").string());
  for (const bool with_runtime : {true, false}) {
    SCOPED_TRACE(with_runtime ? "XDG_RUNTIME_DIR set" : "XDG_RUNTIME_DIR unset");
    const std::string run = (tmp / "run").string();
    orvane::testing::ScopedEnv runtime("XDG_RUNTIME_DIR", with_runtime ? run.c_str() : nullptr);
    fs::create_directories(tmp / "run");
    EXPECT_FALSE(open_cli_pipe(tmp / "share" / "orvane"));
    EXPECT_FALSE(fs::exists(tmp / "run" / "orvane"));
    EXPECT_FALSE(fs::exists(tmp / "share" / "orvane"));
  }
}

TEST(LocalSocket, LineRoundTripAndLeftoverSocketIsReplaced) {
  TempDir tmp;
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto path = cli_pipe_path(tmp / "data");
  ASSERT_TRUE(path) << path.error();
  EXPECT_FALSE(cli_pipe_answers(tmp / "data"));
  {
    auto listener = SocketListener::bind(*path);
    ASSERT_TRUE(listener) << listener.error();
    EXPECT_FALSE(SocketListener::bind(*path)) << "a live socket is in use";
    std::thread server([&] {
      // The in-use probe above connected and left at once: skip such peers.
      for (int i = 0; i < 3; ++i) {
        auto c = listener->accept();
        if (!c) return;
        if (auto line = c->read_line()) {
          (void)c->write_all("echo:" + *line + "\n");
          return;
        }
      }
    });
    auto client = open_cli_pipe(tmp / "data");
    ASSERT_TRUE(client) << client.error();
    ASSERT_TRUE(client->write_all("hello\n"));
    EXPECT_EQ(client->read_line(), "echo:hello");
    server.join();
  }
  EXPECT_FALSE(fs::exists(*path)) << "the listener removes its socket";
  EXPECT_EQ(fs::status(path->parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
}

// A server asks between chunks of a long command whether its reader is still
// there: one that only ended its sending side still reads the answer; one
// that closed the connection (or exited) is gone.
TEST(LocalSocket, PeerClosedTellsAHalfCloseFromAGonePeer) {
  struct Case {
    const char* what;
    int how;  // shutdown() of the peer's end, or -1 for close()
    bool gone;
  };
  for (const Case& c : {Case{"still connected", -2, false}, Case{"sending side ended", SHUT_WR, false},
                        Case{"closed", -1, true}}) {
    SCOPED_TRACE(c.what);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SocketConnection ours(fds[0]);
    if (c.how == -1) ::close(fds[1]);
    else if (c.how >= 0) ::shutdown(fds[1], c.how);
    EXPECT_EQ(ours.peer_closed(), c.gone);
    if (c.how != -1) ::close(fds[1]);
  }
}

// Lines that came in one read with the line taken stay with the connection
// when it is handed on, whether moved into a new object or over an old one.
TEST(LocalSocket, AMovedConnectionKeepsWhatWasReadAhead) {
  for (bool assigned : {false, true}) {
    SCOPED_TRACE(assigned ? "move-assigned" : "move-constructed");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    SocketConnection theirs(fds[1]);
    SocketConnection first(fds[0]);
    ASSERT_TRUE(theirs.write_all("one\ntwo\n"));
    const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    EXPECT_EQ(first.read_line_until(64, soon).text, "one");
    std::optional<SocketConnection> moved;
    if (assigned) {
      moved.emplace(-1);
      *moved = std::move(first);
    } else {
      moved.emplace(std::move(first));
    }
    auto next = moved->read_line_until(64, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_EQ(next.status, LineStatus::Line);
    EXPECT_EQ(next.text, "two");
  }
}

// The assistant server keeps what a client must still be told under the
// process at the other end, which a bridge stays across its reconnects: the
// id is the connecting process's, and with its start time names that process
// alone while it lives.
TEST(LocalSocket, PeerPidNamesTheConnectingProcess) {
  TempDir tmp;
  auto listener = SocketListener::bind(tmp / "peer.sock");
  ASSERT_TRUE(listener) << listener.error();
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(release[1]);
    auto c = connect_socket(tmp / "peer.sock");
    char byte = 0;
    (void)!::read(release[0], &byte, 1);  // stays until the parent has looked
    ::_exit(c ? 0 : 1);
  }
  ::close(release[0]);
  auto accepted = listener->accept();
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->peer_pid(), std::optional<int>(child));
  auto started = process_start_ticks(child);
  EXPECT_TRUE(started.has_value());
  EXPECT_EQ(process_start_ticks(child), started) << "the same process, the same start";
  (void)!::write(release[1], "x", 1);
  ::close(release[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(process_start_ticks(child)) << "an ended process has no start time";
  EXPECT_FALSE(process_start_ticks(-1));
  EXPECT_TRUE(process_start_ticks(current_pid()));
}

TEST(LocalSocket, WithoutARuntimeFolderTheSocketsLiveInTheUsersDataFolder) {
  TempDir tmp;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_runtime = saved ? saved : "";
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  const std::string saved_data_home = saved_data ? saved_data : "";
  const char* saved_local = std::getenv("LOCALAPPDATA");
  const std::string saved_localappdata = saved_local ? saved_local : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("LOCALAPPDATA");
  ::setenv("XDG_DATA_HOME", (tmp / "home-data").c_str(), 1);

  auto dir = runtime_folder();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, tmp / "home-data" / "orvane" / "run");
  EXPECT_EQ(fs::status(*dir).permissions() & fs::perms::all, fs::perms::owner_all);
  auto path = cli_pipe_path(tmp / "data");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->parent_path(), *dir);

  // A link in the folder's place is refused, and the error says where the
  // folder is and why.
  fs::remove(*dir);
  fs::create_directories(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", *dir);
  auto refused = runtime_folder();
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find(dir->string()), std::string::npos) << refused.error();
  EXPECT_NE(refused.error().find("XDG_RUNTIME_DIR is unset"), std::string::npos) << refused.error();

  auto restore = [](const char* name, const char* was, const std::string& value) {
    if (was) ::setenv(name, value.c_str(), 1);
    else ::unsetenv(name);
  };
  restore("XDG_RUNTIME_DIR", saved, saved_runtime);
  restore("XDG_DATA_HOME", saved_data, saved_data_home);
  restore("LOCALAPPDATA", saved_local, saved_localappdata);
}

// A socket file as a killed program leaves it: bound, then the program gone.
void leave_dead_socket(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A live socket whose program accepts nothing for a while: listening with a
// backlog of one, which `pending` connections have filled, so one more is
// told "try again" rather than refused. Answers the listening descriptor.
int leave_busy_socket(const fs::path& path, std::vector<int>& pending) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.native().size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd, 1), 0);
  for (int i = 0; i < 64; ++i) {
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int rc = ::connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int err = errno;
    if (rc != 0) {
      ::close(client);
      EXPECT_EQ(err, EAGAIN) << "the backlog is full";
      return fd;
    }
    pending.push_back(client);
  }
  ADD_FAILURE() << "the backlog never filled";
  return fd;
}

TEST(DeadSockets, AStartRemovesWhatKilledProgramsLeftAndNothingAlive) {
  TempDir dir;
  std::vector<SocketListener> listening;
  std::vector<int> busy_fds;
  std::vector<SocketClaim> claims;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool removed;
  };
  const Case cases[] = {
      {"mcp-live.sock", [&](const fs::path& p) { listening.push_back(std::move(*SocketListener::bind(p))); }, false},
      {"mcp-killed.sock", [](const fs::path& p) { leave_dead_socket(p); }, true},
      {"mcp-killed-claimed.sock",
       [](const fs::path& p) {
         leave_dead_socket(p);
         write_text(socket_claim_path(p), "");  // its lock went with its program
       },
       true},
      {"mcp-starting.sock",  // bound, not listening yet, its claim held
       [&](const fs::path& p) {
         claims.push_back(std::move(*SocketClaim::take(p)));
         leave_dead_socket(p);
       },
       false},
      {"mcp-busy.sock",  // alive, its backlog full, no claim file
       [&](const fs::path& p) { busy_fds.push_back(leave_busy_socket(p, busy_fds)); }, false},
      {"orvane-cli-0123456789abcdef", [](const fs::path& p) { leave_dead_socket(p); }, false},
      {"mcp-file.sock", [](const fs::path& p) { write_text(p, "not a socket"); }, false},
  };
  std::set<fs::path> want_removed;
  for (const auto& c : cases) {
    c.make(dir / c.name);
    if (c.removed) want_removed.insert(dir / c.name);
  }
  auto removed = remove_dead_sockets(dir.path(), "mcp-", ".sock");
  EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), want_removed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed);
    if (c.removed) {
      EXPECT_FALSE(fs::exists(socket_claim_path(dir / c.name)));
    }
  }
  EXPECT_TRUE(connect_socket(dir / "mcp-live.sock")) << "the live one still answers";
  EXPECT_TRUE(fs::exists(socket_claim_path(dir / "mcp-starting.sock")));
  claims.clear();
  EXPECT_FALSE(fs::exists(socket_claim_path(dir / "mcp-starting.sock"))) << "a claim takes its file along";
  for (int fd : busy_fds) ::close(fd);
}

// The claim is the process's: a child that takes it and is killed frees it.
TEST(DeadSockets, AClaimEndsWithItsProcess) {
  TempDir dir;
  const fs::path socket = dir / "mcp-child.sock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    auto claim = SocketClaim::take(socket);
    leave_dead_socket(socket);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_TRUE(remove_dead_sockets(dir.path(), "mcp-", ".sock").empty()) << "held by a live process";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(remove_dead_sockets(dir.path(), "mcp-", ".sock"), std::vector<fs::path>{socket});
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(ExitSignal, ABlockedExitSignalIsSeenAsPending) {
  // In a child: the test process's own signal state is left alone. Exit code:
  // bit 0 = pending before the signal, bit 1 = pending after it.
  struct Case {
    int signal;
    int want;
  };
  const Case cases[] = {{SIGTERM, 2}, {SIGINT, 2}, {SIGHUP, 2}, {SIGUSR2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    pid_t pid = ::fork();
    if (pid == 0) {
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, c.signal);
      ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
      int code = exit_signal_pending() ? 1 : 0;
      ::kill(::getpid(), c.signal);
      code |= exit_signal_pending() ? 2 : 0;
      ::_exit(code);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.want);
  }
}

TEST(FileTree, RemovalNeverFollowsLinks) {
  TempDir tmp;
  write_text(tmp / "outside" / "keep.txt", "keep");
  write_text(tmp / "victim" / "a" / "b.txt", "x");
  fs::create_directory_symlink(tmp / "outside", tmp / "victim" / "a" / "link-to-outside");
  fs::create_symlink(tmp / "outside" / "keep.txt", tmp / "victim" / "file-link");
  ASSERT_TRUE(remove_tree(tmp / "victim"));
  EXPECT_FALSE(fs::exists(tmp / "victim"));
  EXPECT_EQ(orvane::testing::read_text(tmp / "outside" / "keep.txt"), "keep");

  // A link given as the top itself is removed as a link.
  fs::create_directory_symlink(tmp / "outside", tmp / "top-link");
  ASSERT_TRUE(remove_tree(tmp / "top-link"));
  EXPECT_TRUE(fs::exists(tmp / "outside" / "keep.txt"));
  EXPECT_TRUE(remove_tree(tmp / "missing"));
}

TEST(FileTree, MoveAsideKeepsEarlierOnes) {
  TempDir tmp;
  write_text(tmp / "libs" / "u1" / "meta.db", "1");
  auto first = move_aside(tmp / "libs" / "u1", tmp / "aside");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, tmp / "aside" / "u1");
  write_text(tmp / "libs" / "u1" / "meta.db", "2");
  auto second = move_aside(tmp / "libs" / "u1", tmp / "aside");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, tmp / "aside" / "u1-2");
  EXPECT_EQ(orvane::testing::read_text(tmp / "aside" / "u1" / "meta.db"), "1");
}

}  // namespace
}  // namespace orvane::platform
