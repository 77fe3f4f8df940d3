// The program's client of the extension's socket against a scripted
// extension: the replies of the protocol table, slow, garbage and oversized
// replies, an extension of another user, and the hello checks.
#include <gtest/gtest.h>

#include "test_support/program.h"
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "daw/ext_client.h"
#include "daw/send.h"
#include "reaper_ext_testing/fake_host.h"
#include "reaper_ext_testing/protocol_cases.h"
#include "scripted_extension.h"

namespace orvane::daw {
namespace {

using testing_support::ScriptedExtension;
using reaper_testing::TempDir;

// `v` and `pid` are pasted in as raw JSON, so a case can send forms that a number argument could
// not carry: "1.0" stays a float and "\"7\"" becomes a string. Only the version is put in quotes.
std::string hello_reply(const std::string& ext_version, const std::string& v = "1", const std::string& pid = "4242") {
  return R"({"ext_version":")" + ext_version + R"(","host":"reaper","host_pid":)" + pid +
         R"(,"host_version":"7.0","ok":true,"ready":true,"v":)" + v + "}\n";
}

// Nothing listens on the socket path until a test builds a ScriptedExtension there, which the test
// for a missing listener relies on.
class ExtClient : public ::testing::Test {
 protected:
  std::string socket() const { return dir.path() + "/ext.sock"; }
  TempDir dir;
};

// The request is the same hello for every case, because only the reply is under test.
TEST_F(ExtClient, RefusalsOfTheProtocolTableBecomeFailuresWithTheirCodeAndMessage) {
  for (const auto& c : reaper_testing::refusal_cases()) {
    // The table also holds cases with no reply, or with one that is not a refusal; those are
    // passed over.
    if (c.reply.empty() || c.reply.find("\"ok\":false") == std::string::npos) continue;
    ScriptedExtension ext(socket(), [&](int fd, const std::string&) { ScriptedExtension::write_all(fd, c.reply); });
    auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 2);
    ASSERT_FALSE(r) << c.name;
    const auto expected = nlohmann::json::parse(c.reply);
    // A refusal over the protocol version gets a kind of its own, so callers can tell it from an
    // ordinary failure. Its message is still the extension's.
    if (expected["code"] == "unsupported_version") {
      EXPECT_EQ(r.error().kind, ExtError::Kind::Version) << c.name;
    } else {
      EXPECT_EQ(r.error().kind, ExtError::Kind::Failed) << c.name;
      EXPECT_EQ(r.error().code, expected["code"]) << c.name;
    }
    EXPECT_EQ(r.error().message, expected["message"]) << c.name;
  }
}

TEST_F(ExtClient, TheRequestLineIsCompactWithSortedKeys) {
  std::string seen;
  ScriptedExtension ext(socket(), [&](int fd, const std::string& line) {
    // Stored before the reply is written: once ext_hello has its answer, the line is already there
    // to compare. In the other order the test could read it too early.
    seen = line;
    ScriptedExtension::write_all(fd, hello_reply("0.7.4"));
  });
  ASSERT_TRUE(ext_hello(socket(), "/opt/orvane/orvane-cli"));
  EXPECT_EQ(seen, R"({"op":"hello","orvane_cli":"/opt/orvane/orvane-cli","v":1})" "\n");
}

// Each of these replies arrives over a working connection but cannot be used, so the kind is Reply
// and not Connect or Timeout. In the first case the handler writes nothing and returns, which the
// client sees as a closed connection.
TEST_F(ExtClient, BrokenRepliesAreReplyErrors) {
  struct Case {
    const char* name;
    std::string reply;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"closed without a reply", "", "応答がありません (拡張が接続を閉じました)"},
      {"garbage", "hello there\n", "JSON ではありません: "},
      {"no ok", "{\"v\":1}\n", "`ok` がありません"},
      {"ok not boolean", "{\"ok\":1}\n", "`ok` がありません"},
      {"not UTF-8", "{\"ok\":true,\"x\":\"\xff\"}\n", "応答が UTF-8 ではありません: "},
      {"4 MiB without a line feed", std::string(4 * 1024 * 1024 + 10, 'x'), "応答が大きすぎます"},
  };
  for (const auto& c : cases) {
    ScriptedExtension ext(socket(), [&](int fd, const std::string&) { ScriptedExtension::write_all(fd, c.reply); });
    auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 5);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ExtError::Kind::Reply) << c.name;
    // rfind with position 0 tests for a prefix. Messages that end in ": " are followed by details
    // that the table leaves out.
    EXPECT_EQ(r.error().message.rfind(c.message, 0), 0u) << c.name << ": " << r.error().message;
  }
}

TEST_F(ExtClient, AReplyJustUnderTheCapIsRead) {
  // The text around the pad takes 21 bytes with the line feed: 18 before it and 3 after. The line
  // is therefore 4194264 + 21 = 4194285 bytes, 19 below 4 MiB. Adding members to the reply uses up
  // that margin.
  const std::string pad(4 * 1024 * 1024 - 40, 'p');
  ScriptedExtension ext(socket(), [&](int fd, const std::string&) {
    ScriptedExtension::write_all(fd, "{\"ok\":true,\"pad\":\"" + pad + "\"}\n");
  });
  auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 5);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ((*r)["pad"].get<std::string>().size(), pad.size());
}

// The handler waits in recv until the client closes. If it returned at once, the connection would
// close and the error would be Reply instead of Timeout. Waiting on the client also avoids a fixed
// sleep.
TEST_F(ExtClient, ASlowExtensionTimesOut) {
  ScriptedExtension ext(socket(), [](int fd, const std::string&) {
    // Answers only once the client has given up and closed.
    char c;
    ::recv(fd, &c, 1, 0);
  });
  auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExtError::Kind::Timeout);
  EXPECT_EQ(r.error().text(), "拡張から時間内に応答がありません");
}

// The text in the parentheses is the reason for the failed connection, so the comparison stops at
// the opening one.
TEST_F(ExtClient, NoListenerIsANotConnectedError) {
  auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExtError::Kind::Connect);
  EXPECT_EQ(r.error().text().rfind("拡張につながりません: " + socket() + " (", 0), 0u) << r.error().text();
  EXPECT_EQ(command_error_from_ext(r.error()).code, DawErrorCode::ExtNotConnected);
}

TEST_F(ExtClient, AnExtensionOfAnotherUserIsNeverWrittenTo) {
  // Starting the server as another user takes root, so the test is skipped for ordinary users.
  if (::geteuid() != 0 || ::access("/usr/sbin/runuser", X_OK) != 0) GTEST_SKIP() << "needs root and runuser";
  ::chmod(dir.path().c_str(), 0777);
  const std::string marker = dir.path() + "/received";
  // A server run by nobody that records whether any byte arrived.
  const std::string script =
      "import socket,os,sys\n"
      "s=socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); os.chmod(sys.argv[1],0o777); s.listen(1)\n"
      "open(sys.argv[2]+'.ready','w').close()\n"
      "c,_=s.accept(); c.settimeout(3)\n"
      "try:\n  d=c.recv(10)\nexcept Exception:\n  d=b''\n"
      "open(sys.argv[2],'w').write(str(len(d)))\n";
  { std::ofstream(dir.path() + "/server.py") << script; }
  // The trailing & makes the shell return at once, so a result of 0 does not yet mean that the
  // server is listening.
  const std::string cmd = "runuser -u nobody -- python3 " + dir.path() + "/server.py " + socket() + " " + marker + " &";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The server creates the .ready file after listen, so from here on a connection can be accepted.
  orvane::testing::eventually([&] { return ::access((marker + ".ready").c_str(), F_OK) == 0; });
  auto r = ext_call(socket(), WireJson{{"v", 1}, {"op", "hello"}}, 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ExtError::Kind::Connect);
  // Searched anywhere in the message, not only at its start, and without the owner that follows.
  EXPECT_NE(r.error().message.find("の待ち受けは今のユーザーのものではありません (所有者: "), std::string::npos)
      << r.error().message;
  orvane::testing::eventually([&] { return ::access(marker.c_str(), F_OK) == 0; });
  std::ifstream in(marker);
  std::string got;
  in >> got;
  // The server writes the length of what recv gave it. It is 0 when the client closes without
  // sending, or when 3 seconds pass with nothing received.
  EXPECT_EQ(got, "0");
}

// Two checks can refuse a hello: `v` must be 1, and the extension must not be older than 0.7.4. An
// unusable host_pid refuses nothing; it only leaves the pid empty.
TEST_F(ExtClient, HelloChecksTheProtocolAndTheExtensionsVersion) {
  struct Case {
    const char* name;
    std::string reply;
    std::optional<std::string> error;
    std::optional<std::uint32_t> pid;
  };
  // `v` is compared strictly, so 1.0 is refused although it equals 1 as a number. A blank version
  // counts as older. Pids of 0, 4294967296 (one more than 32 bits can hold) and a string are
  // dropped while the hello still succeeds.
  const std::vector<Case> cases = {
      {"same version", hello_reply("0.7.4"), std::nullopt, 4242},
      {"newer version", hello_reply("0.7.10"), std::nullopt, 4242},
      {"older version", hello_reply("0.7.3"), "拡張 0.7.3 は同梱の 0.7.4 より古い版です", 4242},
      {"blank version", hello_reply(" "), "拡張   は同梱の 0.7.4 より古い版です", 4242},
      {"version 2", hello_reply("0.7.4", "2"), "通信の版が違います (拡張: 2, Orvane: 1)", 4242},
      {"float version", hello_reply("0.7.4", "1.0"), "通信の版が違います (拡張: 1.0, Orvane: 1)", 4242},
      {"pid zero", hello_reply("0.7.4", "1", "0"), std::nullopt, std::nullopt},
      {"pid too big", hello_reply("0.7.4", "1", "4294967296"), std::nullopt, std::nullopt},
      {"pid text", hello_reply("0.7.4", "1", "\"7\""), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScriptedExtension ext(socket(), [&](int fd, const std::string&) { ScriptedExtension::write_all(fd, c.reply); });
    auto r = ext_hello(socket(), "/x/orvane-cli");
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().kind, ExtError::Kind::Version) << c.name;
      EXPECT_EQ(r.error().message, *c.error) << c.name;
      // A protocol mismatch and an old extension lead to the same command error; only the message
      // tells them apart.
      EXPECT_EQ(command_error_from_ext(r.error()).code, DawErrorCode::ExtOutdated);
    } else {
      ASSERT_TRUE(r) << c.name << ": " << r.error().text();
      EXPECT_EQ(r->host_pid, c.pid) << c.name;
    }
  }
  // A reply without `v` is refused like a wrong one, and the message shows the absent value as
  // null.
  ScriptedExtension no_v(socket(), [&](int fd, const std::string&) {
    ScriptedExtension::write_all(fd, R"({"ext_version":"0.7.4","ok":true})" "\n");
  });
  auto r = ext_hello(socket(), "/x/orvane-cli");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "通信の版が違います (拡張: null, Orvane: 1)");
}

// The extension's message is kept and its code added in parentheses. A message of nothing but
// spaces would tell the user nothing, so a general sentence with the code goes in front, and the
// two spaces stay at the end.
TEST(ExtErrors, TheCommandErrorOfEachKind) {
  ExtError forbidden;
  forbidden.kind = ExtError::Kind::Failed;
  forbidden.code = "forbidden_destination";
  forbidden.message = "the copy destination /l is inside a library folder (/l); nothing was copied or placed";
  const auto e = command_error_from_ext(forbidden);
  EXPECT_EQ(e.code, DawErrorCode::ExtForbiddenDestination);
  EXPECT_EQ(e.message, forbidden.message + " (forbidden_destination)");
  forbidden.message = "  ";
  EXPECT_EQ(command_error_from_ext(forbidden).message, "拡張が失敗を返しました (forbidden_destination):   ");
  EXPECT_EQ(to_json({DawErrorCode::Io, "x"}).dump(), R"({"code":"io","message":"x"})");
}

// As text "0.7.10" would sort before "0.7.4"; as numbers 10 is greater than 4, so it is not older.
// A leading v does no harm, a missing third part makes 0.7 older than 0.7.4, and an extra 0 at the
// end changes nothing.
TEST(ExtErrors, VersionsCompareByNumbers) {
  EXPECT_TRUE(version_older_than("0.7.3", "0.7.4"));
  EXPECT_FALSE(version_older_than("0.7.10", "0.7.4"));
  EXPECT_FALSE(version_older_than("v0.7.4", "0.7.4"));
  EXPECT_TRUE(version_older_than("0.7", "0.7.4"));
  EXPECT_FALSE(version_older_than("0.7.4.0", "0.7.4"));
}

}  // namespace
}  // namespace orvane::daw
