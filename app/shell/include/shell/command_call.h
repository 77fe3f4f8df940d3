#pragma once
// One front-end command call as the window shell hands it over: a name, the
// argument object, the calling window and a one-shot reply.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/strict_json.h"

namespace orvane::shell {

class Reply {
 public:
  using Sink = std::function<void(bool ok, json::Json value)>;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

  // The first of resolve/reject wins; later calls are ignored.
  void resolve(json::Json value) const { send(true, std::move(value)); }
  void reject(json::Json error) const { send(false, std::move(error)); }

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    Sink sink;
    bool used = false;
    std::mutex mutex;
  };
  void send(bool ok, json::Json value) const {
    Sink sink;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->used) return;
      state_->used = true;
      sink = std::move(state_->sink);
    }
    if (sink) sink(ok, std::move(value));
  }
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  json::Json args = json::Json::object();
  std::string window_label;
  Reply reply{nullptr};
};

}  // namespace orvane::shell
