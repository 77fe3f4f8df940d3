#pragma once
// The front-end command dispatcher: matches a call's name against the command
// table, runs immediate commands on the calling (window) thread and the others
// as tasks on the worker pool (bodies that wait, and those that write the
// databases, on threads of their own), runs a command the table marks as
// writing the databases and nothing before them in attempts
// (database/catalogue_attempts.h), reads arguments and shared states for the
// body and sends the body's result or error back as the reply, exactly once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "base/strict_json.h"
#include "dispatcher/command_table.h"
#include "shell/app_handle.h"
#include "shell/command_call.h"

namespace orvane::commands {

// Conversions of one argument value; each returns the JSON reader's reason.
template <typename T>
Result<T, std::string> convert_arg(const json::Json& value);

// The arguments and states of one call, with the rejection texts of the
// dispatcher. Bodies read their parameters in declaration order and return the
// first error unchanged.
class Args {
 public:
  Args(std::string command, const json::Json& object, const shell::AppHandle& app)
      : command_(std::move(command)), object_(object), app_(app) {}

  template <typename T>
  Result<T, std::string> required(std::string_view key) const {
    const json::Json* v = find(key);
    if (!v) return unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
    auto converted = convert_arg<T>(*v);
    if (!converted) return unexpected(invalid(key, converted.error()));
    return std::move(*converted);
  }

  // Absent or null gives none.
  template <typename T>
  Result<std::optional<T>, std::string> optional(std::string_view key) const {
    const json::Json* v = find(key);
    if (!v) return std::optional<T>();
    auto converted = convert_arg<T>(*v);
    if (!converted) return unexpected(invalid(key, converted.error()));
    return std::optional<T>(std::move(*converted));
  }

  // A shared state from the registry, or the "state not managed" rejection.
  template <typename S>
  Result<std::shared_ptr<S>, std::string> state(std::string_view parameter) const {
    if (auto s = app_.state().try_get<S>()) return s;
    return unexpected("state not managed for field `" + std::string(parameter) + "` on command `" +
                      command_ + "`. You must call `.manage()` before using this command");
  }

  const std::string& command() const { return command_; }

 private:
  const json::Json* find(std::string_view key) const;
  std::string invalid(std::string_view key, const std::string& reason) const {
    return "invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason;
  }

  std::string command_;
  const json::Json& object_;
  const shell::AppHandle& app_;
};

struct CommandContext {
  const shell::AppHandle& app;
  const std::string& window_label;
  const Args& args;
};

// A body returns its reply value (null when it has none) or its error text.
using CommandBody = std::function<Result<json::Json, std::string>(const CommandContext&)>;
// A body whose rejection is a value of its own shape (an object with a code
// the front-end switches on, for instance).
using ValueRejectingBody = std::function<Result<json::Json, json::Json>(const CommandContext&)>;
// A body that writes its reply as compact JSON text (replies of thousands of
// rows): the window hands that text to the page without parsing it again.
using TextBody = std::function<Result<std::string, std::string>(const CommandContext&)>;

class Dispatcher {
 public:
  // `workers` threads run task commands.
  explicit Dispatcher(unsigned workers);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Gives a command of the table its body; false for a name not in the table.
  // Call before the first command arrives.
  bool set_body(std::string_view name, CommandBody body);
  // The same for a task body that mostly waits (for a turn, a permit or a long
  // decode): it runs on threads of its own, never holding a worker that other
  // commands need. False also for an immediate command.
  bool set_waiting_body(std::string_view name, CommandBody body);
  // Bodies that reject with a JSON value; `waits` as for set_waiting_body.
  bool set_value_body(std::string_view name, ValueRejectingBody body, bool waits = false);
  // A body whose reply is JSON text; `waits` as for set_waiting_body. The text
  // must be one valid JSON value: a reply that takes text passes it on unread.
  bool set_text_body(std::string_view name, TextBody body, bool waits = false);

  // invoke_handler: false for a name that is not a command (the call is left
  // unanswered for the shell to reject); true when the call was taken over.
  bool invoke(const shell::AppHandle& app, shell::CommandCall call);

  // Waits until every task started so far has replied. Tests and exit only.
  void drain();

 private:
  void run(const shell::AppHandle& app, const CommandSpec& spec, shell::CommandCall& call);

  struct Body {
    ValueRejectingBody run;  // or, for a reply written as text:
    TextBody text;
    bool waits = false;
  };
  bool add_body(std::string_view name, Body body);
  struct Pool;
  std::unique_ptr<Pool> pool_;
  std::unordered_map<std::string_view, Body> bodies_;
};

// The text a command without a body in this build rejects with.
std::string not_in_build_text(std::string_view name);

}  // namespace orvane::commands
