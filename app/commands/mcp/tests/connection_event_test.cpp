// The window's news of the assistant's connections, and a send the shell refuses.
#include "connection_event.h"

#include <gtest/gtest.h>

#include "domain_change_events_testing/recording_host.h"
#include "test_support/log_capture.h"

namespace orvane::commands::mcp {
namespace {

// A refused send must not disturb the caller: it leaves one warning in the log, and the two
// accepted sends leave none.
TEST(McpConnectionEvent, EverySendCarriesTheStateAndARefusedOneIsLogged) {
  struct Case {
    const char* name;
    bool refused;
    bool connected;
  };
  const Case cases[] = {{"connect", false, true}, {"disconnect", false, false}, {"window gone", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = std::make_shared<domain::change_events::testing::RecordingHost>();
    // The host records the payload even when told to fail, so the same payload check holds in all
    // three cases and the log alone tells them apart.
    host->fail_sends = c.refused;
    shell::AppHandle app{std::make_shared<shell::StateRegistry>(), host};
    // Has to exist before the emit below, or the warning would be missed.
    orvane::testing::LogCapture log;
    emit_mcp_connection_changed(app, c.connected);
    const std::vector<json::Json> sent{json::Json{{"connected", c.connected}}};
    EXPECT_EQ(host->payloads("mcp-connection-changed"), sent);
    EXPECT_EQ(log.count("WARN orvane::mcp::server: mcp-connection-changed の emit に失敗 error=webview gone"),
              c.refused ? 1u : 0u)
        << log.text();
  }
}

}  // namespace
}  // namespace orvane::commands::mcp
