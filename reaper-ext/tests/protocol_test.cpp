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
