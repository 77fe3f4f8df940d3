// The bridge's handling of an assistant's lines: each line of the input goes
// through the relay while no program runs (trimming, parsing, the offline
// answers) and, on a live connection, up to an in-process assistant server
// whose answers come back through the pump and the reading of reply ids.
// Every line the bridge writes must be valid UTF-8 JSON; an exception or a
// crash is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "base/strict_json.h"
#include "client_output.h"
#include "fuzz_support.h"
#include "listed_catalog.h"
#include "mcp/control.h"
#include "relay.h"
#include "reply_lines.h"

namespace bridge = orvane::bridge;
namespace mcp = orvane::mcp;
using namespace std::chrono_literals;

namespace {

// What the bridge writes, checked line by line.
class CheckedOutput {
 public:
  bridge::ClientOutput output{[this](std::string_view bytes) {
    std::size_t start = 0;
    for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1) {
      partial_.append(bytes.substr(start, nl - start));
      if (!orvane::json::parse_strict(partial_)) std::abort();  // a line no client can read
      partial_.clear();
    }
    partial_.append(bytes.substr(start));
    return true;
  }};

 private:
  std::string partial_;
};

mcp::McpControl& program() {
  static mcp::McpControl* control = [] {
    auto deps = std::make_shared<mcp::McpDeps>();
    deps->data_folder = orvane::fuzz::memory_scratch_folder() / "data";
    std::filesystem::create_directories(deps->data_folder);
    std::filesystem::create_directories(orvane::fuzz::memory_scratch_folder() / "run");
    deps->catalog = mcp::listed_catalog();
    auto* c = new mcp::McpControl(deps, orvane::fuzz::memory_scratch_folder() / "run");
    if (!c->start()) std::abort();
    return c;
  }();
  return *control;
}

template <class Each>
void each_line(std::string_view text, Each each) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    each(text.substr(0, nl));
    if (nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane::fuzz::as_text(data, size);
  {
    CheckedOutput out;
    bridge::Relay offline(out.output, [] { return std::vector<bridge::Candidate>{}; }, {},
                          bridge::ConnectLimits{0ms, 0ms, 0ms, 0ms});
    each_line(text, [&](std::string_view line) { offline.handle_client_line(line); });
  }
  {
    // The same bytes as if the program had sent them.
    bridge::ReplyLines replies;
    replies.feed(text, [](const bridge::EndedLine&) {});
  }
  {
    CheckedOutput out;
    bridge::Relay live(out.output, [] {
      auto e = program().live_endpoint_for_tests();
      return e ? std::vector<bridge::Candidate>{bridge::Candidate{e->pipe, e->token, "fuzz", {}, {}}}
               : std::vector<bridge::Candidate>{};
    });
    each_line(text, [&](std::string_view line) { live.handle_client_line(line); });
    live.finish();  // after the answers to what went up
  }
  // The server ends the bridge's connection on a thread of its own: it is
  // waited for, so what it held is freed within this input, not counted as
  // this input's leak while it still runs.
  program().wait_for_connections_for_tests();
  return 0;
}
