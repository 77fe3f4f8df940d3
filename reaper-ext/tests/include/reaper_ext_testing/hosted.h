#pragma once
// A loaded extension in the fake host with a private socket, and a request
// helper that keeps the host's main thread turning until the reply is in.
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "reaper_ext_testing/fake_host.h"

namespace orvane::reaper_testing {

class Hosted {
 public:
  explicit Hosted(HostConfig config = {}, bool load = true) {
    use_private_socket(dir);
    if (config.resource_dir.empty()) config.resource_dir = dir.path() + "/REAPER";
    host = std::make_unique<FakeHost>(std::move(config));
    if (load) host->load();
  }
  std::string socket() const { return socket_path_in(dir); }

  // Sends one line and turns the main thread until the reply arrives.
  std::string request(const std::string& line) {
    auto reply = std::async(std::launch::async, [this, line] { return raw_exchange(socket(), line); });
    host->pump_until([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return reply.get();
  }
  nlohmann::json request_json(const nlohmann::json& body) {
    const std::string reply = request(body.dump() + "\n");
    return nlohmann::json::parse(reply, nullptr, false);
  }

  TempDir dir;
  std::unique_ptr<FakeHost> host;
};

}  // namespace orvane::reaper_testing
