#pragma once
// A window command run through the program's dispatcher as the page calls
// it: whether it succeeded, and its reply.
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "dispatcher/dispatcher.h"

namespace orvane::mcp_tools::testing {

inline std::pair<bool, json::Json> window_command(commands::Dispatcher& dispatcher, const shell::AppHandle& app,
                                                  const std::string& name, json::Json args) {
  auto promise = std::make_shared<std::promise<std::pair<bool, json::Json>>>();
  auto answer = promise->get_future();
  shell::CommandCall c;
  c.name = name;
  c.args = std::move(args);
  c.window_label = "main";
  c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
  if (!dispatcher.invoke(app, std::move(c))) return {false, json::Json("not dispatched")};
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {false, json::Json("no reply")};
  return answer.get();
}

}  // namespace orvane::mcp_tools::testing
