// The extension's socket: deadlines, size and UTF-8 limits, parallel
// clients, a second host, a stale socket, and other users.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "pipe_server.h"
#include "reaper_ext_testing/hosted.h"

namespace orvane::reaper_testing {
namespace {
using reaper::kMaxConnections;

int connect_to(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_to_end(int fd) {
  std::string out;
  char b[4096];
  for (ssize_t n; (n = ::recv(fd, b, sizeof b, 0)) > 0;) out.append(b, static_cast<size_t>(n));
  return out;
}

TEST(ExtensionServer, ASilentClientIsCutWithoutAReply) {
  Hosted hosted;
  const int fd = connect_to(hosted.socket());
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_to_end(fd), "");  // the server closes after its deadline
  ::close(fd);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("接続の処理に失敗: the request did not arrive in time"), std::string::npos) << log;
}

TEST(ExtensionServer, OnlyTheFirstLineIsReadAndAnswered) {
  Hosted hosted;
  const std::string reply = hosted.request("{\"v\":1,\"op\":\"hello\"}\n{\"v\":1,\"op\":\"nope\"}\n");
  EXPECT_EQ(reply.find("unknown op"), std::string::npos);
  EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 1);
}

// The longest request line read, its line feed included.
constexpr size_t kBound = 33'554'432;

TEST(ExtensionServer, ALineOfTheWholeBoundIsReadAndTheRestIsCut) {
  Hosted hosted;
  const std::string head = "{\"v\":1,\"op\":\"hello\",\"pad\":\"";
  const auto line_of = [&](size_t size) { return head + std::string(size - head.size() - 3, 'x') + "\"}\n"; };
  // Exactly the bound: read whole.
  const std::string fits = line_of(kBound);
  ASSERT_EQ(fits.size(), kBound);
  EXPECT_EQ(nlohmann::json::parse(hosted.request(fits))["ok"], true);
  // One byte past it: the cut falls on the line feed, and the request is whole.
  const std::string past = line_of(kBound + 1);
  EXPECT_EQ(nlohmann::json::parse(hosted.request(past))["ok"], true);
  // Three bytes past it: the cut falls inside the string, and the answer
  // says so in a few words, not by sending the 32 MiB string back.
  const std::string cut = line_of(kBound + 3);
  const std::string reply = hosted.request(cut);
  EXPECT_EQ(reply.rfind(R"({"code":"bad_request","message":"not JSON: )", 0), 0u) << reply.substr(0, 200);
  EXPECT_NE(reply.find("line 1, column 33554433: syntax error while parsing value - invalid string: missing closing quote"),
            std::string::npos)
      << reply.substr(0, 300);
  EXPECT_LT(reply.size(), 1024u);
}

// What a peer that sends and never reads gets: the connection ends, its own
// sending fails instead of hanging, and nobody else waits meanwhile.
bool hung_up(int fd, std::chrono::seconds limit) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1 &&
         (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

TEST(ExtensionServer, APeerThatSendsPastTheBoundWithoutReadingIsLetGo) {
  Hosted hosted;
  const int fd = connect_to(hosted.socket());
  ASSERT_GE(fd, 0);
  // 40 MiB of one string without a line feed: the server reads its 32 MiB,
  // answers and closes; the rest of the send fails instead of waiting for
  // ever.
  // A server that never lets go would hold the send for ever: a minute's
  // limit lets the test fail instead.
  const timeval limit{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::thread sender([fd] {
    const std::string head = "{\"v\":1,\"op\":\"hello\",\"pad\":\"";
    ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 40; ++i) {
      size_t done = 0;
      while (done < chunk.size()) {
        const ssize_t n = ::send(fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    }
  });
  EXPECT_EQ(hosted.request_json({{"v", 1}, {"op", "hello"}})["ok"], true);  // served meanwhile
  sender.join();
  ASSERT_TRUE(hung_up(fd, std::chrono::seconds(60)));
  const std::string reply = read_to_end(fd);
  ::close(fd);
  EXPECT_EQ(reply.rfind(R"({"code":"bad_request","message":"not JSON: )", 0), 0u) << reply.substr(0, 200);
  EXPECT_LT(reply.size(), 1024u);
}

TEST(ExtensionServer, AReplyItsPeerDoesNotReadIsGivenUp) {
  Hosted hosted;
  // A send of 20 MiB whose reply names every refused path again: 20 MiB the
  // peer never reads.
  nlohmann::json items = nlohmann::json::array();
  for (int i = 0; i < 20; ++i) items.push_back({{"path", std::string(1 << 20, 'a') + '\0'}});
  const std::string line = nlohmann::json({{"v", 1}, {"op", "send"}, {"payload", {{"items", items}}}}).dump() + "\n";
  ASSERT_GT(line.size(), 20u << 20);
  const int fd = connect_to(hosted.socket());
  ASSERT_GE(fd, 0);
  testing::internal::CaptureStderr();
  std::thread sender([&] {
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  });
  // Other clients, and the host's main thread, go on while the reply waits.
  EXPECT_EQ(hosted.request_json({{"v", 1}, {"op", "hello"}})["ok"], true);
  const auto small = hosted.request_json({{"v", 1}, {"op", "send"}, {"payload", {{"items", {{{"path", std::string("b\0", 2)}}}}}}});
  EXPECT_EQ(small["failed"][0]["reason"], "invalid file path") << small.dump();
  bool gone = false;
  hosted.host->pump_until([&] { return gone = hung_up(fd, std::chrono::seconds(0)); });
  sender.join();
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(gone);
  EXPECT_NE(log.find("接続の処理に失敗: the reply was not read in time"), std::string::npos) << log;
  // What had gone out before is still there, and no line feed ends it.
  const std::string partial = read_to_end(fd);
  ::close(fd);
  EXPECT_EQ(partial.rfind(R"({"failed":[{"path":"aaa)", 0), 0u) << partial.substr(0, 100);
  EXPECT_LT(partial.size(), line.size());
  EXPECT_NE(partial.back(), '\n');
}

TEST(ExtensionServer, BytesThatAreNotUtf8GetNoReply) {
  Hosted hosted;
  testing::internal::CaptureStderr();
  EXPECT_EQ(hosted.request("{\"v\":1,\"op\":\"hel\xff\"}\n"), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("接続の処理に失敗: stream did not contain valid UTF-8"), std::string::npos) << log;
}

TEST(ExtensionServer, TwoClientsAreServedAtOnce) {
  Hosted hosted;
  // The first client holds its connection open without finishing its line;
  // the second is answered meanwhile.
  const int slow = connect_to(hosted.socket());
  ASSERT_GE(slow, 0);
  ::send(slow, "{\"v\":1,", 7, MSG_NOSIGNAL);
  const auto reply = hosted.request_json({{"v", 1}, {"op", "hello"}});
  EXPECT_EQ(reply["ok"], true);
  ::send(slow, "\"op\":\"hello\"}\n", 14, MSG_NOSIGNAL);
  EXPECT_NE(read_to_end(slow).find("\"ok\":true"), std::string::npos);
  ::close(slow);
}

TEST(ExtensionServer, ConnectionsBeyondTheCapAreAnsweredBusy) {
  Hosted hosted;
  std::vector<int> held;
  for (int i = 0; i < kMaxConnections; ++i) {
    held.push_back(connect_to(hosted.socket()));
    ::send(held.back(), "{", 1, MSG_NOSIGNAL);
  }
  // Held connections count once their thread runs; the next request may need
  // a moment to see them all.
  std::string reply;
  for (int attempt = 0; attempt < 500; ++attempt) {
    reply = raw_exchange(hosted.socket(), "{\"v\":1,\"op\":\"hello\"}\n");
    if (reply.find("\"busy\"") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(reply, R"({"code":"busy","message":"the extension is serving too many requests at once; try again","ok":false})" "\n");
  for (int fd : held) ::close(fd);
}

TEST(ExtensionServer, AKilledHostsStaleSocketIsReclaimed) {
  Hosted hosted(HostConfig{}, false);
  // A socket file nobody listens on, as a killed host leaves it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, hosted.socket().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(stale);
  ASSERT_EQ(hosted.host->load(), 1);
  EXPECT_EQ(hosted.request_json({{"v", 1}, {"op", "hello"}})["ok"], true);
}

TEST(ExtensionServer, ASecondHostIsRefusedWhileTheFirstServes) {
  Hosted hosted(HostConfig{}, false);
  // Another live host already listens on the name.
  const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, hosted.socket().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(other, 4), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(hosted.host->load(), 1);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("is in use; retrying for 10 s"), std::string::npos) << log;
  // The name still belongs to the first: a client reaches it, not us.
  const int client = connect_to(hosted.socket());
  ASSERT_GE(client, 0);
  const int accepted = ::accept(other, nullptr, nullptr);
  EXPECT_GE(accepted, 0);
  ::close(accepted);
  ::close(client);
  ::close(other);
}

TEST(ExtensionServer, TheSocketIsOpenToItsOwnerOnly) {
  Hosted hosted;
  struct stat st {};
  ASSERT_EQ(::stat(hosted.socket().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST(ExtensionServer, AnotherUserIsRefused) {
  if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "needs root and runuser";
  Hosted hosted;
  // Open the folders on the way so that only the peer check can refuse.
  ::chmod(hosted.dir.path().c_str(), 0755);
  ::chmod((hosted.dir.path() + "/run").c_str(), 0755);
  ::chmod((hosted.dir.path() + "/run/orvane").c_str(), 0755);
  ::chmod(hosted.socket().c_str(), 0666);
  // The server may close before the request is even written (a broken pipe):
  // either way no byte of a reply may come back.
  const std::string cmd = "runuser -u nobody -- python3 -c \"import socket,sys; s=socket.socket(socket.AF_UNIX); "
                          "s.connect(sys.argv[1])"
                          "\ntry:\n  s.sendall(b'{\\\"v\\\":1,\\\"op\\\":\\\"hello\\\"}\\n')\n  n = len(s.recv(100))"
                          "\nexcept (BrokenPipeError, ConnectionResetError):\n  n = 0\nprint(n)\" " + hosted.socket();
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char out[64] = {};
  const size_t n = std::fread(out, 1, sizeof out - 1, p);
  ::pclose(p);
  EXPECT_EQ(std::string(out, n), "0\n");  // closed without a byte of reply
}

}  // namespace
}  // namespace orvane::reaper_testing

namespace orvane::reaper_testing {
namespace {

std::vector<std::string> thread_names() {
  std::vector<std::string> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) out.push_back(name);
  }
  return out;
}

TEST(ExtensionServer, ItsThreadsCarryTheirNames) {
  Hosted hosted;
  const int held = connect_to(hosted.socket());
  ASSERT_GE(held, 0);
  ::send(held, "{", 1, MSG_NOSIGNAL);
  // The connection's thread names itself as it starts; a loaded machine may
  // start it late, so only a broken extension waits out the deadline.
  std::vector<std::string> names;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    names = thread_names();
    if (std::count(names.begin(), names.end(), "reaper_orvane-c") > 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(std::count(names.begin(), names.end(), "reaper_orvane-a"), 0);
  EXPECT_GT(std::count(names.begin(), names.end(), "reaper_orvane-c"), 0);
  ::close(held);
}

}  // namespace
}  // namespace orvane::reaper_testing
