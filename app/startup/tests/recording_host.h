/*
 * Stands in for the real window layer by keeping its state in memory. Tests first set up windows
 * and failures, then hand the host to the code they exercise, and finally read back copies of what
 * was recorded. One mutex guards the recorded lists and window sets, so calls may come from
 * several threads.
 */
#pragma once
// A window host for tests: records events and window operations.
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "shell/window_host.h"

namespace orvane::startup::testing {

class RecordingHost final : public shell::WindowHost {
 public:
  struct Event {
    std::string target;  // "*" for all windows
    std::string name;
    json::Json payload;
  };

  bool headless() const override { return headless_; }
  Result<void, std::string> emit(std::optional<std::string_view> label, std::string_view event,
                                 const json::Json& payload) override {
    // Succeeds even when the label names no known window; the event is kept either way.
    std::lock_guard lock(mutex_);
    events_.push_back({label ? std::string(*label) : "*", std::string(event), payload});
    return {};
  }
  bool window_exists(std::string_view label) override {
    std::lock_guard lock(mutex_);
    return windows_.count(std::string(label)) > 0;
  }
  std::optional<bool> window_visible(std::string_view label) override {
    std::lock_guard lock(mutex_);
    // An unknown window gives nullopt, while a known but hidden one gives false.
    if (!windows_.count(std::string(label))) return std::nullopt;
    return visible_.count(std::string(label)) > 0;
  }
  Result<void, std::string> show(std::string_view l) override { return op("show", l); }
  Result<void, std::string> unminimize(std::string_view l) override { return op("unminimize", l); }
  Result<void, std::string> focus(std::string_view l) override { return op("focus", l); }
  Result<void, std::string> close(std::string_view l) override { return op("close", l); }
  Result<void, std::string> set_title(std::string_view l, std::string_view) override {
    return op("title", l);
  }
  Result<std::string, std::string> current_url(std::string_view l) override {
    // window_exists takes the mutex itself, and std::mutex is not recursive, so this method must
    // not hold it here.
    if (!window_exists(l)) return unexpected(std::string("no window"));
    return std::string("orvane://localhost/");
  }
  void exit(int code, bool run_exit_event) override {
    std::lock_guard lock(mutex_);
    exits_.push_back({code, run_exit_event});
  }

  // Makes one window operation ("show:main") fail with `error`.
  void fail(std::string op, std::string error) {
    // The key must match the text op() builds, so a failing set_title is "title:main". The failure
    // stays in force for later calls too.
    std::lock_guard lock(mutex_);
    failing_[std::move(op)] = std::move(error);
  }
  void add_window(std::string label, bool visible) {
    std::lock_guard lock(mutex_);
    windows_.insert(label);
    if (visible) visible_.insert(label);
  }
  std::vector<Event> events() {
    // The copy is made under the lock, so a test can walk it while other threads still emit.
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> ops() {
    std::lock_guard lock(mutex_);
    return ops_;
  }
  std::vector<std::pair<int, bool>> exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  // Read without the mutex, so set it before other threads use the host.
  bool headless_ = false;

 private:
  Result<void, std::string> op(const char* what, std::string_view label) {
    std::lock_guard lock(mutex_);
    // Recorded before the checks, so ops() also lists attempts that failed. A missing window is
    // reported ahead of an error set through fail().
    ops_.push_back(std::string(what) + ":" + std::string(label));
    if (!windows_.count(std::string(label))) return unexpected(std::string("no window"));
    if (auto f = failing_.find(ops_.back()); f != failing_.end()) return unexpected(f->second);
    return {};
  }
  std::mutex mutex_;
  std::set<std::string> windows_, visible_;
  std::map<std::string, std::string> failing_;
  std::vector<Event> events_;
  std::vector<std::string> ops_;
  std::vector<std::pair<int, bool>> exits_;
};

}  // namespace orvane::startup::testing
