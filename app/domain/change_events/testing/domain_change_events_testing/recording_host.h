#pragma once
// A headless window host that keeps every application event in order and can
// be told to fail its sends, so tests see exactly what the windows would get.
// With `with_window` it stands for a program that has its window (a page that
// answers through `on_emit`).
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "shell/window_host.h"

namespace orvane::domain::change_events::testing {

struct RecordedEvent {
  std::string name;
  json::Json payload;
};

class RecordingHost final : public shell::WindowHost {
 public:
  bool headless() const override { return !with_window; }
  Result<void, std::string> emit(std::optional<std::string_view>, std::string_view event,
                                 const json::Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    if (on_emit) on_emit(event, payload);
    if (fail_sends.load()) return unexpected(std::string("webview gone"));
    return {};
  }
  bool window_exists(std::string_view) override { return false; }
  std::optional<bool> window_visible(std::string_view) override { return std::nullopt; }
  Result<void, std::string> show(std::string_view) override { return {}; }
  Result<void, std::string> unminimize(std::string_view) override { return {}; }
  Result<void, std::string> focus(std::string_view) override { return {}; }
  Result<void, std::string> close(std::string_view) override { return {}; }
  Result<void, std::string> set_title(std::string_view, std::string_view) override { return {}; }
  Result<std::string, std::string> current_url(std::string_view) override {
    return unexpected(std::string("none"));
  }
  void exit(int, bool) override {}

  std::vector<json::Json> payloads(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<json::Json> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) out.push_back(e.name);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  std::atomic<bool> fail_sends{false};
  bool with_window = false;  // set before use
  // Runs after each event is recorded, on the sending thread. Set before use.
  std::function<void(std::string_view, const json::Json&)> on_emit;

 private:
  std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace orvane::domain::change_events::testing
