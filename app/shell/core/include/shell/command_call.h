#pragma once
// One front-end command call as the window shell hands it over: a name, the
// argument object, the calling window and a one-shot reply.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/strict_json.h"

namespace orvane::shell {

class Reply {
 public:
  using Sink = std::function<void(bool ok, json::Json value)>;
  // Takes a successful reply that is already compact JSON text, as it is.
  using TextSink = std::function<void(std::string json_text)>;
  explicit Reply(Sink sink, TextSink text_sink = nullptr)
      : state_(std::make_shared<State>(std::move(sink), std::move(text_sink))) {}

  // The first of resolve/reject/resolve_text wins; later calls are ignored.
  void resolve(json::Json value) const { send(true, std::move(value)); }
  void reject(json::Json error) const { send(false, std::move(error)); }
  // A reply the body wrote as JSON text (thousands of rows): a sink that takes
  // text gets it unparsed, the others its value; text that is not JSON rejects.
  void resolve_text(std::string json_text) const;

 private:
  struct State {
    State(Sink s, TextSink t) : sink(std::move(s)), text_sink(std::move(t)) {}
    Sink sink;
    TextSink text_sink;
    bool used = false;
    std::mutex mutex;
  };
  // Takes the sinks once; false when the reply was sent already.
  bool claim(Sink& sink, TextSink& text_sink) const {
    std::lock_guard lock(state_->mutex);
    if (state_->used) return false;
    state_->used = true;
    sink = std::move(state_->sink);
    text_sink = std::move(state_->text_sink);
    return true;
  }
  void send(bool ok, json::Json value) const {
    Sink sink;
    TextSink text_sink;
    if (claim(sink, text_sink) && sink) sink(ok, std::move(value));
  }
  std::shared_ptr<State> state_;
};

inline void Reply::resolve_text(std::string json_text) const {
  Sink sink;
  TextSink text_sink;
  if (!claim(sink, text_sink)) return;
  if (text_sink) {
    text_sink(std::move(json_text));
    return;
  }
  if (!sink) return;
  auto value = json::Json::parse(json_text, nullptr, false);
  if (value.is_discarded()) {
    sink(false, json::Json(std::string("reply is not valid JSON text")));
    return;
  }
  sink(true, std::move(value));
}

struct CommandCall {
  std::string name;
  json::Json args = json::Json::object();
  std::string window_label;
  Reply reply{nullptr};
};

}  // namespace orvane::shell
