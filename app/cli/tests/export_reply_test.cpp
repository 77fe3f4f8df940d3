// The connection's reply as the long exports see it: the heartbeats carry
// their progress while a step runs, and a reader that goes away is noticed,
// so the export stops.
#include <gtest/gtest.h>

#include <future>

#include "query_services.h"
#include "test_server.h"
#include "test_support/program.h"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;

TEST(ExportReply, HeartbeatsCarryTheProgressAndAReaderThatGoesAwayIsNoticed) {
  std::promise<bool> noticed;
  auto noticed_future = noticed.get_future();
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [&noticed](const CmdRequest&, CmdReply& reply) {
    ConnectionReply out(reply);
    const auto alive = out.keep_alive();
    out.set_progress({{"bytes", 1}, {"item", "Foley"}, {"stage", "compressing"}, {"total", 2}});
    noticed.set_value(orvane::testing::eventually([&out] { return out.reader_gone(); }));
    return reply.send_single_reply("done");
  });
  ServeLimits limits;
  limits.heartbeat = 30ms;
  testing::TestServer server(h, limits);
  {
    auto c = server.connect();
    ASSERT_TRUE(c.write_all("{\"kind\":\"cmd\",\"v\":1,\"verb\":\"get\",\"target\":\"status\"}\n"));
    auto hb = c.read_line_until(1 << 20, std::chrono::steady_clock::now() + 20s);
    ASSERT_EQ(hb.status, platform::LineStatus::Line);
    EXPECT_EQ(hb.text, R"j({"bytes":1,"heartbeat":true,"item":"Foley","stage":"compressing","total":2})j");
  }  // the reader goes away
  ASSERT_EQ(noticed_future.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(noticed_future.get()) << "the ticker keeps heartbeats going, and a failed one is the sign";
}

}  // namespace
}  // namespace orvane::cli
