// Error records and the frames that carry them.
#include "cli/cmd_error.h"

#include <array>
#include <utility>

namespace orvane::cli {
namespace {

struct CodeExit {
  std::string_view code;
  int exit;
};

// The array size has to grow with the rows. Too small a size doesn't compile, but too large a one
// leaves blank entries with exit 0 that error_codes() would list. Codes with exit 5 match the
// fallback in exit_code_for, yet they still need a row to appear in that list.
constexpr std::array<CodeExit, 28> kExitTable{{
    {"badArgs", 2},         {"unknownCommand", 2},  {"notFound", 2},     {"ambiguous", 2},
    {"notRegistered", 2},   {"scratchReadOnly", 2}, {"fieldNotAllowed", 2}, {"destRejected", 2},
    {"notSavable", 2},      {"badToken", 2},        {"locked", 2},       {"confirmRequired", 2},
    {"tooMany", 2},         {"wrongKind", 2},       {"nameTaken", 2},    {"notRunning", 3},
    {"unreadable", 4},      {"stale", 5},           {"partial", 5},      {"incompleteInput", 5},
    {"notReady", 5},        {"internal", 5},        {"itemTooLarge", 5}, {"busy", 5},
    {"requestTooLarge", 5}, {"unsupportedVersion", 5}, {"writeFailed", 5}, {"damaged", 5},
}};

}  // namespace

// A missing hint is written as null, while missing details leave the key out altogether.
// cmd_error_from_json accepts both forms.
SortedJson cmd_error_json(const CmdError& error) {
  SortedJson e = SortedJson::object();
  e["code"] = error.code;
  if (error.details) e["details"] = *error.details;
  e["hint"] = error.hint ? SortedJson(*error.hint) : SortedJson(nullptr);
  e["message"] = error.message;
  return e;
}

// Needs string values for code and message. Hint may be absent or null, but details, once present,
// must be an object, so a null there rejects the whole record.
std::optional<CmdError> cmd_error_from_json(const SortedJson& value) {
  if (!value.is_object()) return std::nullopt;
  auto code = value.find("code");
  auto message = value.find("message");
  if (code == value.end() || !code->is_string() || message == value.end() || !message->is_string())
    return std::nullopt;
  CmdError e = CmdError::make(code->get<std::string>(), message->get<std::string>());
  if (auto hint = value.find("hint"); hint != value.end() && !hint->is_null()) {
    if (!hint->is_string()) return std::nullopt;
    e.hint = hint->get<std::string>();
  }
  if (auto details = value.find("details"); details != value.end()) {
    if (!details->is_object()) return std::nullopt;
    e.details = *details;
  }
  return e;
}

// Doubles as a marker: the JSON form has no field of its own for this case, so
// is_window_unavailable recognizes it by this ending of the message.
constexpr std::string_view kWindowUnavailable = " cannot be used here (the app window is not available)";

CmdError window_unavailable_error(std::string_view what, std::string hint) {
  return CmdError::make("notReady", std::string(what) + std::string(kWindowUnavailable)).with_hint(std::move(hint));
}

bool is_window_unavailable(const CmdError& error) {
  // The strict size comparison asks for some text before the suffix, so an error built with an
  // empty `what` is not recognized.
  return error.code == "notReady" && error.message.size() > kWindowUnavailable.size() &&
         error.message.ends_with(kWindowUnavailable);
}

// A value that isn't a well-formed error record is kept as text in the message of an "internal"
// error, so its content still reaches the user.
CmdError cmd_error_from_reply(const SortedJson& value) {
  if (auto e = cmd_error_from_json(value)) return std::move(*e);
  return CmdError::make("internal", dump_compact(value));
}

std::string dump_compact(const SortedJson& value) {
  // Indent -1 keeps the output on one line. With the replace handler, invalid UTF-8 becomes the
  // replacement character, where the default handler would throw.
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::string error_reply_frame(const CmdError& error) {
  SortedJson f = {{"api_version", 1}, {"error", cmd_error_json(error)}, {"ok", false}};
  // Line breaks inside strings are escaped by the dump, so this newline is the only one and marks
  // the end of the frame.
  return dump_compact(f) + "\n";
}

// Unlike error_reply_frame, this carries neither api_version nor ok, just the error.
std::string error_end_frame(const CmdError& error) {
  SortedJson f = {{"error", cmd_error_json(error)}};
  return dump_compact(f) + "\n";
}

std::string single_reply_frame(const SortedJson& result) {
  SortedJson f = SortedJson::object();
  f["api_version"] = 1;
  f["ok"] = true;
  f["result"] = result;
  return dump_compact(f) + "\n";
}

// Carries a result next to the error; ok is false all the same, so a reader has to look at both
// keys.
std::string reply_frame_with(const SortedJson& result, const CmdError& error) {
  SortedJson f = SortedJson::object();
  f["api_version"] = 1;
  f["error"] = cmd_error_json(error);
  f["ok"] = false;
  f["result"] = result;
  return dump_compact(f) + "\n";
}

std::vector<std::string> error_lines(const CmdError& error) {
  std::vector<std::string> lines{error.message + " (" + error.code + ")"};
  if (error.hint) lines.push_back("hint: " + *error.hint);
  return lines;
}

// A code without a row exits with 5, the same as "internal".
int exit_code_for(std::string_view code) {
  for (const auto& entry : kExitTable)
    if (entry.code == code) return entry.exit;
  return 5;
}

const std::vector<std::string_view>& error_codes() {
  // Built once, on the first call. The views point at string literals, so they and the returned
  // reference stay valid until the program ends.
  static const std::vector<std::string_view> codes = [] {
    std::vector<std::string_view> v;
    for (const auto& entry : kExitTable) v.push_back(entry.code);
    return v;
  }();
  return codes;
}

}  // namespace orvane::cli
