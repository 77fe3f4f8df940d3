// JSON-RPC dispatch of one MCP connection.
#include "mcp/handler.h"

#include <algorithm>
#include <utility>

#include "base/logging.h"
#include "base/quoted_value.h"
#include "base/unicode.h"
#include "mcp/ai_rules.h"
#include "mcp/request_parse.h"
#include "mcp/tool_args.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp {
namespace {

// Answers the JSON-RPC lines of one MCP connection: a line is parsed, dispatched by method, and
// turned into one reply line, or into nothing for notifications and cancelled changes. Tool calls
// pass through checks before they reach their route, and the call in progress is recorded so that
// a cancel or a lost connection can mark it as given up. The outcome of a changing call whose
// answer the client may not have seen goes into a store reached through the shared dependencies,
// and travels with a later successful tool answer to that client. Since that bookkeeping covers
// only the latest line, a failed delivery has to be reported before the next line is handled.
bool is_empty_list_method(std::string_view m) {
  return m == "prompts/list" || m == "resources/list" || m == "resources/templates/list";
}

json::Json tool_result_json(const ToolResult& r) {
  json::Json out = json::Json::object();
  out["content"] = r.content;
  out["isError"] = r.is_error;
  return out;
}

constexpr std::string_view kCancelledMethod = "notifications/cancelled";
constexpr std::size_t kNoticeTextMaxBytes = 4000;

constexpr std::string_view kHandlerLog = "orvane::mcp::handler";

// The written line of an answer. Whatever text it carries, it is written:
// anything that is not UTF-8 is replaced, never thrown on.
std::string reply_text(const json::Json& reply) {
  try {
    return reply.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"internal error: the answer could not be written"}})";
  }
}

// A message with an id is a request and expects a reply, so it is no cancel even if it bears this
// method name.
bool is_cancel_notification(const json::Json& message) {
  if (!message.is_object() || message.contains("id")) return false;
  auto method = message.find("method");
  return method != message.end() && method->is_string() && method->get_ref<const std::string&>() == kCancelledMethod;
}

std::string head_of(std::string_view text) {
  if (text.size() <= kNoticeTextMaxBytes) return std::string(text);
  // Steps back while the first byte to be dropped is a UTF-8 continuation byte. If a three-byte
  // character starts at index 3999, byte 4000 is a continuation, so the cut moves to 3999 and the
  // whole character is left out. The ellipsis is added on top of the limit.
  std::size_t n = kNoticeTextMaxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;  // whole characters
  return std::string(text.substr(0, n)) + "…";
}

std::string first_text(const json::Json& result) {
  auto content = result.find("content");
  if (content == result.end() || !content->is_array() || content->empty()) return {};
  const json::Json& block = content->front();
  auto text = block.find("text");
  return text != block.end() && text->is_string() ? text->get<std::string>() : std::string();
}

// What the assistant is told of a changing call it gave up on; `made` is the
// undo step the call became, if it became one.
UnseenOutcome outcome_notice(std::string_view tool, const json::Json& id,
                             const Result<json::Json, McpError>& called,
                             std::optional<std::uint64_t> made) {
  std::string head = "Notice: your earlier call " + std::string(tool) + " (request id " + id.dump() +
                     ") was given up (cancelled, or its connection was lost) ";
  // A call counts as applied only if it returned a result and that result is not marked isError.
  // Both a protocol error and a failed tool result take the other branch, which offers no undo
  // step.
  if (called && !called->value("isError", false)) {
    return {head + "after it could no longer be stopped, and it WAS APPLIED. Its result: " +
                head_of(first_text(*called)),
            made};
  }
  return {head + "and ended with this error: " +
              head_of(called ? first_text(*called) : called.error().message),
          std::nullopt};
}

// The notice as the reply that carries it tells it: whether undo reaches the
// change is read now, since any change after it, this reply's own included,
// replaces the step.
std::string told(const UnseenOutcome& notice, const McpDeps& deps) {
  std::string text = notice.text;
  if (notice.undo_step) {
    // If the change made step 8 and the current step is still 8, undo reaches it. Any other value
    // means it was undone or something came after it.
    text += deps.undo_step() == notice.undo_step
                ? " (orvane_undo takes it back while it is the last change)"
                : " (orvane_undo no longer takes it back: it was undone, or a later change took its place)";
  }
  if (notice.answer_sent) {
    text += ". Its answer had already been sent when the cancel came, so it may already have been delivered: if you "
            "already had its answer, ignore this";
  }
  return text;
}

}  // namespace

std::string_view negotiate_protocol_version(std::string_view requested) {
  // An exact match is echoed back. An unknown or empty version gets the default, so negotiation
  // itself never fails.
  for (std::string_view v : kProtocolVersions)
    if (v == requested) return v;
  return kDefaultProtocolVersion;
}

nlohmann::json server_capabilities() { return {{"tools", {{"listChanged", true}}}}; }

json::Json rpc_result(const json::Json& id, json::Json result) {
  json::Json out = json::Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["result"] = std::move(result);
  return out;
}

json::Json rpc_error(const json::Json& id, int code, std::string message) {
  json::Json err = json::Json::object();
  err["code"] = code;
  err["message"] = std::move(message);
  json::Json out = json::Json::object();
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  out["error"] = std::move(err);
  return out;
}

McpHandler::McpHandler(std::shared_ptr<const McpDeps> deps) : deps_(std::move(deps)) {
  // Until the session names its peer, this handler stands for a client of its own.
  static std::atomic<std::uint64_t> handlers{0};
  // The counter is shared by all handlers in the process, so two unnamed ones get different names,
  // such as "handler 1" and "handler 2".
  set_peer("handler " + std::to_string(++handlers));
}

McpHandler::~McpHandler() { ended_->store(true); }

void McpHandler::set_peer(std::string peer, std::function<bool()> ended) {
  peer_ = std::move(peer);
  // The default callback captures the flag and not the handler, so it can still be asked after the
  // handler is destroyed, when the destructor has set the flag to true.
  peer_ended_ = ended ? std::move(ended) : [flag = ended_] { return flag->load(); };
}

json::Json McpHandler::initialize(const json::Json& params) {
  // Kept because client_key and unseen_client read the client's name and version from it. Until
  // then the peer name alone identifies the client.
  peer_info_ = params;
  std::string requested;
  if (auto it = params.find("protocolVersion"); it != params.end() && it->is_string())
    requested = it->get<std::string>();
  protocol_version_ = std::string(negotiate_protocol_version(requested));
  std::string instructions(kInstructionsBase);
  // The reminder is added only when the rules have text, so a client is not sent to look for empty
  // rules.
  if (!deps_->data_folder.empty()) {
    auto rules = read_ai_rules(deps_->data_folder);
    if (rules.text && !rules.text->empty()) instructions += kRulesReminder;
  }
  json::Json result = json::Json::object();
  result["protocolVersion"] = protocol_version_;
  result["capabilities"] = server_capabilities();
  json::Json info = json::Json::object();
  info["name"] = kServerName;
  info["version"] = kServerVersion;
  result["serverInfo"] = std::move(info);
  result["instructions"] = std::move(instructions);
  return result;
}

// The order of the checks matters: task calls, unknown tools and a catalogue that is not ready are
// protocol errors, and they come before any look at the arguments. Argument mistakes come next, as
// failed tool results, and only then does the route run.
Result<json::Json, McpError> McpHandler::call_tool(const json::Json& params) {
  std::string name;
  if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  const Catalog& catalog = catalog_in_effect(*deps_);
  auto tool = catalog.find(name);
  if (params.contains("task")) {
    if (tool != catalog.end()) return unexpected(invalid_params("Tool does not support task-based invocation"));
    return unexpected(McpError{kInternalError, "Task processing not implemented", std::nullopt});
  }
  if (tool == catalog.end()) return unexpected(invalid_params("tool not found"));
  // The tools that need no catalogue (the status, the rules, the vocabulary)
  // are the ungated ones; every other waits until the start-up has read it.
  if (tool->second.cls != ToolClass::Ungated && deps_->catalogue_ready && !deps_->catalogue_ready())
    return unexpected(McpError{kInternalError, std::string(kStartingRefusal), std::nullopt});
  // Points into params, or stays null when the call has no arguments, so that the route can tell
  // the two apart.
  const json::Json* arguments = nullptr;
  if (auto it = params.find("arguments"); it != params.end()) arguments = &*it;
  // Both refused before anything runs: a repeated key, and on a tool whose
  // schema is closed (every tool that changes something) a key it does not
  // declare, which would otherwise be ignored and could turn a typo into a change.
  if (repeated_argument_) return tool_result_json(text_result(std::string(kDecodeFailurePrefix) + *repeated_argument_, true));
  if (auto unknown = undeclared_field(*tool->second.input_schema, arguments))
    return tool_result_json(text_result(std::string(kDecodeFailurePrefix) + *unknown, true));
  ToolOutcome outcome = tool->second.route(*this, arguments);
  if (!outcome) {
    const McpError& e = outcome.error();
    // A bad argument is a failed call the client can correct, not a protocol error.
    if (e.code == kInvalidParams && e.message.starts_with(kDecodeFailurePrefix.substr(0, kDecodeFailurePrefix.size() - 1)))
      return tool_result_json(text_result(e.message, true));
    // Every other error stays a protocol error, which answer_tool_call turns into an error reply.
    return unexpected(e);
  }
  return tool_result_json(*outcome);
}

std::optional<json::Json> McpHandler::handle(const json::Json& message) {
  if (!message.is_object()) return rpc_error(nullptr, -32600, "Invalid Request");
  auto method_it = message.find("method");
  auto id_it = message.find("id");
  if (method_it == message.end() || !method_it->is_string()) {
    // Without a method but with an id and a result or error, this is a response from the client.
    // Answering a response would be wrong, so it is dropped.
    if (id_it != message.end() && (message.contains("result") || message.contains("error"))) return std::nullopt;
    return rpc_error(id_it != message.end() ? *id_it : json::Json(nullptr), -32600, "Invalid Request");
  }
  const std::string method = method_it->get<std::string>();
  static const json::Json kNoParams = json::Json::object();
  auto params_it = message.find("params");
  // Missing params and params that are not an object, such as an array, are both read as an empty
  // object, so the methods below can search it without checking.
  const json::Json& params = params_it != message.end() && params_it->is_object() ? *params_it : kNoParams;
  if (id_it == message.end()) {  // a notification
    // A cancel is the only notification with an effect; every other one is ignored, and none gets
    // a reply.
    if (method == kCancelledMethod)
      if (auto request = params.find("requestId"); request != params.end()) cancelled(*request);
    return std::nullopt;
  }
  const json::Json& id = *id_it;

  if (method == "initialize") return rpc_result(id, initialize(params));
  if (method == "ping") return rpc_result(id, json::Json::object());
  if (method == "tools/list") {
    json::Json tools = json::Json::array();
    for (const auto& [name, tool] : catalog_in_effect(*deps_)) {
      json::Json t = json::Json::object();
      t["name"] = tool.name;
      t["description"] = tool.description;
      t["inputSchema"] = *tool.input_schema;
      tools.push_back(std::move(t));
    }
    json::Json result = json::Json::object();
    result["tools"] = std::move(tools);
    return rpc_result(id, std::move(result));
  }
  // May return nothing although the request has an id, namely when a changing call was given up.
  if (method == "tools/call") return answer_tool_call(id, params);
  // Completion has nothing to offer, so it answers with an empty list rather than an
  // unknown-method error.
  if (method == "completion/complete") {
    json::Json completion = json::Json::object();
    completion["values"] = json::Json::array();
    json::Json result = json::Json::object();
    result["completion"] = std::move(completion);
    return rpc_result(id, std::move(result));
  }
  if (is_empty_list_method(method)) {
    std::string key = method == "prompts/list" ? "prompts"
                      : method == "resources/list" ? "resources"
                                                   : "resourceTemplates";
    json::Json result = json::Json::object();
    result[key] = json::Json::array();
    return rpc_result(id, std::move(result));
  }
  return rpc_error(id, kMethodNotFound, quoted_value(method));
}

// Runs one tool call and settles who learns of its outcome. For a changing tool the undo step is
// taken before and after, a notice is prepared, and a last check for a cancel decides between a
// reply and silence. Other tools are answered even if they were cancelled, since there is no
// change to report.
std::optional<json::Json> McpHandler::answer_tool_call(const json::Json& id, const json::Json& params) {
  std::string name;
  if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
  const Catalog& catalog = catalog_in_effect(*deps_);
  auto tool = catalog.find(name);
  const bool changing = tool != catalog.end() && tool->second.cls == ToolClass::Changing;
  // Another request may be answered while a call is running, so the outer call is set aside here
  // and put back at the end. Doing this in a destructor restores it even when the tool throws.
  struct Running {
    std::optional<RunningCall>& running;
    const bool& client_gone;
    std::optional<RunningCall> outer;
    ~Running() {
      running = std::move(outer);
      // client_gone marks only the call that is current at that moment, the inner one. The outer
      // call learns of the loss here, when it becomes current again.
      if (running && client_gone) running->given_up = true;
    }
  } running{running_, client_gone_, std::exchange(running_, RunningCall{id, client_gone_})};
  const auto step_before = changing ? deps_->undo_step() : std::nullopt;
  auto called = call_tool(params);
  // One last look: a cancel sent while the change ran is only read now.
  const bool given_up = changing && stop_requested();
  // From here on a cancel for this id no longer finds a running call, and cancelled goes on to
  // compare it with answered_.
  running_.reset();
  if (changing) {
    // A difference means that the call made an undo step: 7 before and 8 after gives 8 to the
    // notice, while 7 and 7 gives none, as after a call that changed nothing.
    const auto step_after = deps_->undo_step();
    last_notice_ =
        outcome_notice(name, id, called, step_after != step_before ? step_after : std::nullopt);
  }
  if (given_up) {
    // A cancelled request gets no response; its outcome goes with the client's next one.
    deps_->unseen->add(unseen_client(), std::move(*last_notice_));
    // Already handed to the store, so it is cleared here; otherwise answer_undelivered would add
    // it a second time.
    last_notice_.reset();
    return std::nullopt;
  }
  // Keeps a copy of the notice in case a cancel crosses the answer on its way. last_notice_ itself
  // stays set for answer_undelivered.
  if (last_notice_) answered_ = AnsweredCall{id, *last_notice_, std::chrono::steady_clock::now()};
  if (!called) {
    json::Json reply = rpc_error(id, called.error().code, called.error().message);
    // Optional details of the error are attached only when the tool gave some.
    if (called.error().data) reply["error"]["data"] = *called.error().data;
    return reply;
  }
  // Reached only by calls that returned a result. After a protocol error the waiting notices stay
  // in the store for a later answer. Those taken are remembered in last_carried_, so that they can
  // be given back if this reply is not delivered.
  last_carried_ = deps_->unseen->take(unseen_client());
  // Each notice becomes a further content block after the tool's own, so the first block is still
  // the result.
  for (const auto& notice : last_carried_) {
    (*called)["content"].push_back(text_result(told(notice, *deps_)).content.front());
  }
  return rpc_result(id, std::move(*called));
}

// Handles a cancel in either of two states: the request is still running and is only marked, or it
// was the last changing call answered and its notice may have to be sent again. An id that matches
// neither has no effect.
void McpHandler::cancelled(const json::Json& request_id) {
  // A cancel of another request leaves the running call alone.
  if (running_ && running_->id == request_id) {
    running_->given_up = true;
    return;
  }
  if (!answered_ || answered_->id != request_id) return;
  // Only a cancel soon after the answer, with nothing sent since, may have
  // crossed it; a later one comes from a client that had the answer.
  if (std::chrono::steady_clock::now() - answered_->at < deps_->cancel_crossing_window) {
    answered_->notice.answer_sent = true;
    deps_->unseen->add(unseen_client(), std::move(answered_->notice));
  }
  // Dropped whether or not the window had passed, so a repeated cancel for the same request cannot
  // add the notice twice.
  answered_.reset();
}

// Joins the peer name with whatever the client said of itself, for example "handler 3 name=abc
// version=1.0". Fields that are missing or not text are left out, and before initialize the peer
// name stands alone.
std::string McpHandler::client_key() const {
  std::string key = peer_;
  if (!peer_info_) return key;
  auto info = peer_info_->find("clientInfo");
  if (info == peer_info_->end() || !info->is_object()) return key;
  for (const char* field : {"name", "version"})
    if (auto it = info->find(field); it != info->end() && it->is_string())
      key += std::string(" ") + field + "=" + it->get<std::string>();
  return key;
}

// Carries the key, the bare client name and the callback that tells whether the peer has ended.
// The same method is used for adding, taking and giving back, so all three describe the client
// alike.
UnseenClient McpHandler::unseen_client() const {
  std::string name;
  if (peer_info_) {
    auto info = peer_info_->find("clientInfo");
    if (info != peer_info_->end() && info->is_object())
      if (auto it = info->find("name"); it != info->end() && it->is_string()) name = it->get<std::string>();
  }
  return UnseenClient{client_key(), std::move(name), peer_ended_};
}

bool McpHandler::stop_requested() {
  if (!running_) return false;
  // Polls only while the answer is still no; once given up, a call stays so.
  if (!running_->given_up && stop_poll_) stop_poll_();
  // The poll may come back into this handler and change running_, so it is tested again rather
  // than assumed to be set.
  return running_ && running_->given_up;
}

// Any message after an answer shows that the client has gone on, so a later cancel can no longer
// have crossed that answer. The cancel itself is the exception: it must leave answered_ in place
// for cancelled to find.
void McpHandler::heard(std::string_view line) {
  if (line.empty() || !answered_) return;  // a blank line is no message
  // A plain text search comes first, so that lines which cannot be a cancel are not parsed here.
  if (line.find(kCancelledMethod) != std::string_view::npos) {
    // A cancel as handle_line reads it: one refused for a repeated key is not.
    auto parsed = parse_request_line(line);
    if (parsed && (!parsed->repeated || parsed->repeated->in_arguments()) && is_cancel_notification(parsed->value))
      return;
  }
  answered_.reset();
}

// Decides whether a line may be answered while another call is still running. Whatever is in doubt
// gives false: a session not yet initialized, a line that does not parse, a repeated key, a
// notification, a task call or an unknown tool.
bool McpHandler::may_answer_meanwhile(std::string_view line) const {
  if (!initialized()) return false;
  auto parsed = parse_request_line(line);
  if (!parsed || parsed->repeated || !parsed->value.is_object() || !parsed->value.contains("id")) return false;
  const json::Json& message = parsed->value;
  auto method = message.find("method");
  if (method == message.end() || !method->is_string()) return false;
  const std::string& name = method->get_ref<const std::string&>();
  if (name == "ping" || name == "tools/list") return true;
  if (name != "tools/call") return false;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object() || params->contains("task")) return false;
  auto tool_name = params->find("name");
  if (tool_name == params->end() || !tool_name->is_string()) return false;
  const Catalog& catalog = catalog_in_effect(*deps_);
  auto tool = catalog.find(tool_name->get<std::string>());
  // Changing tools have to wait, because a second change in the middle of the first would move the
  // undo step that answer_tool_call compares before and after.
  return tool != catalog.end() && tool->second.cls != ToolClass::Changing;
}

// True means that the line was a cancel and is used up, even if it named no request or one that is
// not running. On false the line still has to be handled by the caller.
bool McpHandler::take_cancel(std::string_view line) {
  if (line.find(kCancelledMethod) == std::string_view::npos) return false;
  // The strict parse fails on a repeated key, so such a line is not taken as a cancel here.
  auto parsed = json::parse_strict(line);
  if (!parsed || !parsed->is_object() || parsed->contains("id")) return false;
  auto method = parsed->find("method");
  if (method == parsed->end() || !method->is_string() || method->get<std::string>() != kCancelledMethod) return false;
  auto params = parsed->find("params");
  if (params != parsed->end() && params->is_object())
    if (auto request = params->find("requestId"); request != params->end()) cancelled(*request);
  return true;
}

void McpHandler::client_gone() {
  // Stays set, so calls that start later are given up from the beginning, and an outer call is
  // marked when it is restored.
  client_gone_ = true;
  if (running_) running_->given_up = true;
}

// To be called when the reply to the latest line could not be delivered. Notices that it carried
// go back to the store, and the outcome of its own changing call joins them.
void McpHandler::answer_undelivered() {
  if (!last_carried_.empty()) deps_->unseen->give_back(unseen_client(), std::exchange(last_carried_, {}));
  if (!last_notice_) return;
  // Cleared as well, or a cancel that comes later would add the same outcome again.
  answered_.reset();
  deps_->unseen->add(unseen_client(), std::move(*last_notice_));
  last_notice_.reset();
}

std::optional<std::string> McpHandler::handle_line(std::string_view line) {
  // Both describe the reply to one line only. Clearing them first keeps an undelivered answer from
  // bringing back notices that belong to an earlier reply.
  last_carried_.clear();
  last_notice_.reset();
  auto parsed = parse_request_line(line);
  // The id of a line that cannot be parsed is unknown, so the error goes out with a null id.
  if (!parsed) return reply_text(rpc_error(nullptr, -32700, "Parse error: " + parsed.error()));
  try {
    std::optional<json::Json> reply;
    // A key repeated inside the arguments still lets the request through, with the fault noted, so
    // that call_tool can answer it as a failed tool result under the right id. A key repeated
    // elsewhere may have the whole request refused below.
    if (parsed->repeated && parsed->repeated->in_arguments()) {
      repeated_argument_ = "duplicate field `" + quoted_value(parsed->repeated->key) + "`";
      reply = handle(parsed->value);
      repeated_argument_.reset();
    } else if (auto refusal = repeated_key_refusal(*parsed)) {
      reply = std::move(*refusal);
    } else {
      reply = handle(parsed->value);
    }
    if (!reply) return std::nullopt;
    return reply_text(*reply);
  } catch (const std::exception& e) {
    return failed_inside(parsed->value, e.what());
  } catch (...) {
    return failed_inside(parsed->value, "unknown exception");
  }
}

// One request failed where nothing expected it to: it alone is answered with
// an internal error (a notification, as ever, with nothing), and the session
// and every other one go on.
std::optional<std::string> McpHandler::failed_inside(const json::Json& request, std::string_view what) {
  // An exception skips the reset in handle_line. Without this one the next tool call would be
  // refused for a repeated key it does not have.
  repeated_argument_.reset();
  // The text of an exception may hold any bytes, so it is made valid UTF-8 before it is quoted for
  // the log and the reply.
  const std::string cause = quoted_value(valid_utf8(what));
  logging::record(logging::Level::Error, kHandlerLog, "MCP: 要求の処理中に失敗 (この要求だけを -32603 で答えて継続)",
                  {{"error", cause}});
  if (!request.is_object()) return reply_text(rpc_error(nullptr, kInternalError, "internal error: " + cause));
  auto id = request.find("id");
  if (id == request.end()) return std::nullopt;
  return reply_text(rpc_error(*id, kInternalError, "internal error: " + cause));
}

}  // namespace orvane::mcp
