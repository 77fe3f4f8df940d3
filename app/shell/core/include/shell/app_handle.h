#pragma once
// The application handle: the state registry and the window host, shared by the
// set-up routine, commands, listeners and background threads. Cheap to copy.
#include <memory>
#include <optional>
#include <string_view>

#include "shell/state_registry.h"
#include "shell/window_host.h"

namespace orvane::shell {

class AppHandle {
 public:
  AppHandle(std::shared_ptr<StateRegistry> registry, std::shared_ptr<WindowHost> host)
      : registry_(std::move(registry)), host_(std::move(host)) {}

  StateRegistry& state() const { return *registry_; }
  WindowHost& host() const { return *host_; }

  Result<void, std::string> emit_to(std::string_view label, std::string_view event,
                                    const json::Json& payload) const {
    return host_->emit(label, event, payload);
  }
  Result<void, std::string> emit_all(std::string_view event, const json::Json& payload) const {
    return host_->emit(std::nullopt, event, payload);
  }

 private:
  std::shared_ptr<StateRegistry> registry_;
  std::shared_ptr<WindowHost> host_;
};

}  // namespace orvane::shell
