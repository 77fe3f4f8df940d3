// An old script's `orvane api …` end to end: the client refuses the verb
// itself, and a request of kind "api" that reaches the running program is
// refused with unknownMethod and leaves a warning naming the method.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "platform/local_socket.h"
#include "test_support/program.h"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;

TEST(RetiredApiProgram, AnOldCallIsRefusedByTheClientAndByTheProgramWhichLogsIt) {
  struct Case {
    const char* unreleased;  // ORVANE_CLI_SHOW_UNRELEASED, or unset
    std::string client_hint;
    std::string program_message;
  };
  const std::string short_message = "orvane api was removed (run: orvane --help)";
  const Case cases[] = {
      {nullptr, "run: orvane --help", short_message},
      {"1", "sending to a DAW now goes through the DAW extension; run: orvane help",
       "orvane api was removed; sending to a DAW now goes through the DAW extension (see: orvane help)"},
      {"true", "run: orvane --help", short_message},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unreleased ? c.unreleased : "(unset)");
    orvane::testing::ProgramProfile p;
    ::setenv("XDG_RUNTIME_DIR", (p.tmp / "run").c_str(), 1);  // where the program's socket is looked for
    auto env = p.env;
    if (c.unreleased) env["ORVANE_CLI_SHOW_UNRELEASED"] = c.unreleased;

    // The client answers the verb without asking the program.
    auto client = orvane::testing::run_program(ORVANE_CLI_LAUNCHER, {"api", "send_to_daw"}, env);
    EXPECT_EQ(client.code, 2);
    const std::string said = "orvane api was removed (badArgs)\nhint: " + c.client_hint + "\n";
    EXPECT_TRUE(client.err.ends_with("\n" + said)) << client.err;  // after the test profile's notice

    // An old script that speaks the socket itself reaches the program.
    orvane::testing::Program app(ORVANE_PROGRAM, {}, env);
    ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
    auto path = platform::cli_pipe_path(p.data);
    ASSERT_TRUE(path);
    auto conn = platform::connect_socket(*path);
    ASSERT_TRUE(conn) << conn.error();
    ASSERT_TRUE(conn->write_all_within("{\"kind\":\"api\",\"v\":1,\"method\":\"send_to_daw\",\"params\":{}}\n", 5s));
    const auto reply = conn->read_line_until(1 << 16, std::chrono::steady_clock::now() + 30s);
    EXPECT_EQ(reply.text, R"({"api_version":1,"error":{"code":"unknownMethod","message":")" + c.program_message +
                              R"("},"ok":false})");

    app.signal(SIGTERM);
    const auto ended = app.wait();
    EXPECT_EQ(ended.code, 0) << ended.err;
    EXPECT_NE(ended.err.find(" WARN orvane::daw: DAW 連携: 廃止した orvane api が呼ばれました (0.7.x の古い ReaScript が"
                             "残っています) method=send_to_daw\n"),
              std::string::npos)
        << ended.err;
  }
}

}  // namespace
}  // namespace orvane::cli
