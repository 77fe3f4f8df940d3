#pragma once
// Calls commands through the program's dispatcher, JSON in and JSON out, with
// the states a test registers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "commands_playback/register.h"
#include "dispatcher/dispatcher.h"
#include "shell/shell.h"

namespace orvane::commands::playback::testing {

struct Outcome {
  bool ok = false;
  json::Json value;
};

class CommandHarness {
 public:
  CommandHarness() { register_playback_commands(dispatcher); }
  ~CommandHarness() { dispatcher.drain(); }

  // Runs one call and waits (with a deadline) for its reply.
  Outcome call(const std::string& name, const char* args = "{}") {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto answer = promise->get_future();
    shell::CommandCall c;
    c.name = name;
    c.args = json::Json::parse(args);
    c.window_label = "main";
    c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
    EXPECT_TRUE(dispatcher.invoke(app, std::move(c)));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not reply";
      return {};
    }
    return answer.get();
  }

  std::shared_ptr<shell::StateRegistry> registry = std::make_shared<shell::StateRegistry>();
  shell::AppHandle app{registry, shell::make_headless_host_for_tests()};
  Dispatcher dispatcher{4};
};

}  // namespace orvane::commands::playback::testing
