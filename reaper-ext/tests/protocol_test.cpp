// The protocol through the real extension's socket: every refusal's exact
// reply bytes, the hello reply, and what hello leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "reaper_ext_testing/hosted.h"
#include "reaper_ext_testing/protocol_cases.h"

namespace orvane::reaper_testing {
namespace {

using nlohmann::json;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ExtensionProtocol, EveryRefusalHasItsExactReply) {
  Hosted hosted;
  for (const auto& c : refusal_cases()) {
    const std::string reply = hosted.request(c.request);
    if (c.reply.empty()) {
      EXPECT_EQ(reply.rfind(R"({"code":"bad_request","message":"not JSON: )", 0), 0u) << c.name << ": " << reply;
    } else {
      EXPECT_EQ(reply, c.reply) << c.name;
    }
  }
}

// A broken line is answered with where it broke and the start of the token
// it broke in: never the whole token again, and never half a character.
TEST(ExtensionProtocol, ABrokenLineIsQuotedByTheStartOfItsToken) {
  Hosted hosted;
  std::string japanese;
  while (japanese.size() < (1u << 20)) japanese += "日本語";
  struct Case {
    const char* name;
    std::string line;
    std::string message;  // the whole message, or its start when `whole` is false
    bool whole;
  };
  const std::vector<Case> cases = {
      {"a short token is quoted whole", "{\"v\":1,\"op\":\"hel\n",
       "not JSON: [json.exception.parse_error.101] parse error at line 1, column 17: syntax error while parsing value - "
       "invalid string: missing closing quote; last read: '\"hel'",
       true},
      // 1 + 26 characters of 3 bytes fit in 80 bytes; the 27th would not.
      {"a megabyte string never closed", "{\"v\":1,\"op\":\"hello\",\"pad\":\"" + japanese + "\n",
       "not JSON: [json.exception.parse_error.101] parse error at line 1, column " +
           std::to_string(28 + japanese.size()) +
           ": syntax error while parsing value - invalid string: missing closing quote; last read: '\"" +
           japanese.substr(0, 78) + "…'",
       true},
      // The reader stops inside the euro sign; its first byte is not quoted.
      {"a literal broken inside a character", "{\"v\":1,\"op\":tr€}\n",
       "not JSON: [json.exception.parse_error.101] parse error at line 1, column 15: syntax error while parsing value - "
       "invalid literal; last read: '\"op\":tr…'",
       true},
      {"a key never closed, then what was expected", "{\"v" + japanese + "\n", "not JSON: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = hosted.request(c.line);
    ASSERT_LT(reply.size(), 1024u) << reply.substr(0, 200);
    const json parsed = json::parse(reply, nullptr, false);
    ASSERT_TRUE(parsed.is_object()) << reply;
    EXPECT_EQ(parsed["code"], "bad_request");
    const std::string message = parsed["message"];
    EXPECT_EQ(message.find("\xEF\xBF\xBD"), std::string::npos) << message;  // no replaced half character
    if (c.whole) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
      EXPECT_NE(message.find("…'; expected string literal"), std::string::npos) << message;
    }
  }
}

// What a refusal quotes of the request (an op, an arm, a key given twice, the
// token a line broke in) is at most 80 bytes of whole characters, four-byte
// ones included, and a request naming such a character is read like any.
TEST(ExtensionProtocol, ARefusalQuotesAtMostEightyBytesOfWholeCharacters) {
  Hosted hosted;
  const std::string note = "\xF0\x9F\x8E\xB5";  // U+1F3B5, four bytes
  const std::string megabyte(1u << 20, 'a');
  const std::string a76(76, 'a'), a77(77, 'a'), a75(75, 'a');
  auto op = [](const std::string& name) { return "{\"v\":1,\"op\":" + json(name).dump() + "}\n"; };
  struct Case {
    const char* name;
    std::string line;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"an op of one such character", op(note), "unknown op \"" + note + "\""},
      {"an op of a megabyte", op(megabyte), "unknown op \"" + std::string(80, 'a') + "…\""},
      {"the character ending at byte 80", op(a76 + note + "b"), "unknown op \"" + a76 + note + "…\""},
      {"the character across byte 80", op(a77 + note + "b"), "unknown op \"" + a77 + "…\""},
      {"an unknown arm of a megabyte", "{\"v\":1,\"op\":\"drop_copies\",\"arm\":\"" + megabyte + "\"}\n",
       "unknown arm \"" + std::string(80, 'a') + "…\""},
      {"a repeated op", "{\"v\":1,\"op\":\"hello\",\"op\":\"send\"}\n", "not JSON: duplicate key \"op\""},
      {"a repeated key inside the payload", "{\"v\":1,\"op\":\"send\",\"payload\":{\"items\":[],\"items\":[]}}\n",
       "not JSON: duplicate key \"items\""},
      {"a repeated key of a megabyte", "{\"v\":1,\"" + megabyte + "\":1,\"" + megabyte + "\":2}\n",
       "not JSON: duplicate key \"" + std::string(80, 'a') + "…\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = json::parse(hosted.request(c.line), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << "no reply";
    EXPECT_EQ(reply["code"], "bad_request");
    EXPECT_EQ(reply["message"], c.message);
  }
  // A broken token: the character is quoted whole when it ends by byte 80
  // (the opening quote counts), left out when it crosses it.
  const struct {
    const char* name;
    std::string token;
    std::string quoted;
  } broken[] = {
      {"ending at byte 80", "\"" + a75 + note + "aaaa", "\"" + a75 + note + "…"},
      {"across byte 80", "\"" + a76 + note + "aaaa", "\"" + a76 + "…"},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    const json reply = json::parse(hosted.request("{\"v\":1,\"op\":" + b.token + "\n"), nullptr, false);
    ASSERT_TRUE(reply.is_object()) << "no reply";
    const std::string message = reply["message"];
    EXPECT_NE(message.find("; last read: '" + b.quoted + "'"), std::string::npos) << message;
  }
  // The same key in two objects is no repetition.
  EXPECT_EQ(hosted.request("{\"v\":1,\"op\":\"send\",\"payload\":{\"v\":1,\"op\":1,\"items\":[]}}\n"),
            R"({"failed":[],"ok":true,"placed":0,"warnings":[]})" "\n");
}

TEST(ExtensionProtocol, TrailingCarriageReturnsAndLineFeedsAreIgnored) {
  Hosted hosted;
  const std::string plain = hosted.request("{\"v\":1,\"op\":\"hello\"}\n");
  // Only the first line feed ends the request, so the CRs before it stay and
  // are removed by the dispatcher.
  EXPECT_EQ(hosted.request("{\"v\":1,\"op\":\"hello\"}\r\r\n"), plain);
  EXPECT_EQ(hosted.request("{\"v\":1,\"op\":\"hello\"}\r\n"), plain);
}

TEST(ExtensionProtocol, HelloReportsTheExtensionAndTheHostInByteOrder) {
  Hosted hosted;
  const std::string reply = hosted.request("{\"v\":1,\"op\":\"hello\"}\n");
  EXPECT_EQ(reply.rfind(R"({"ext_version":"0.7.4","host":"reaper","host_pid":)", 0), 0u) << reply;
  const json r = json::parse(reply);
  EXPECT_EQ(r["host_pid"], ::getpid());
  EXPECT_EQ(r["host_version"], "7.22/linux-x86_64");
  EXPECT_EQ(r["ready"], true);
  EXPECT_FALSE(r.contains("missing"));
  EXPECT_EQ(r["v"], 1);
  EXPECT_EQ(reply.back(), '\n');
}

TEST(ExtensionProtocol, HelloWritesTheLauncherPathOnceAndOnlyWhenItChanged) {
  Hosted hosted;
  const std::string folder = hosted.host->config().resource_dir + "/UserPlugins";
  std::filesystem::create_directories(folder);
  const std::string file = folder + "/reaper_orvane.json";
  { std::ofstream(file) << R"({"orvane_cli":"/old/orvane-cli","other":1})"; }

  hosted.request_json({{"v", 1}, {"op", "hello"}, {"orvane_cli", "/opt/orvane/orvane-cli"}});
  EXPECT_EQ(read_file(file), R"({"orvane_cli":"/opt/orvane/orvane-cli"})");

  // The same path spelled with extra separators is the same path: no rewrite.
  { std::ofstream(file) << R"({"orvane_cli":"/opt/orvane/orvane-cli","kept":true})"; }
  hosted.request_json({{"v", 1}, {"op", "hello"}, {"orvane_cli", "/opt//orvane/./orvane-cli"}});
  EXPECT_EQ(read_file(file), R"({"orvane_cli":"/opt/orvane/orvane-cli","kept":true})");

  // A relative path is not stored and leaves the file alone.
  const json reply = hosted.request_json({{"v", 1}, {"op", "hello"}, {"orvane_cli", "orvane-cli"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(read_file(file), R"({"orvane_cli":"/opt/orvane/orvane-cli","kept":true})");
  EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
}

TEST(ExtensionProtocol, ADispatcherFailureIsNeverSilent) {
  Hosted hosted;
  // Deep nesting is refused by the reader, not by the stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']') + "\n";
  const std::string reply = hosted.request(deep);
  EXPECT_EQ(reply.rfind(R"({"code":"bad_request","message":"not JSON: )", 0), 0u) << reply.substr(0, 200);
}

}  // namespace
}  // namespace orvane::reaper_testing
