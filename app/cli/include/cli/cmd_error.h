#pragma once
// The error of every command-line operation, in the program and in the client,
// and the frames that carry it. JSON objects of the command line list their
// members in ascending byte order (nlohmann::json keeps a sorted map).
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

using SortedJson = nlohmann::json;

struct CmdError {
  std::string code;
  std::string message;
  std::optional<std::string> hint;
  std::optional<SortedJson> details;  // an object when set

  static CmdError make(std::string code, std::string message) {
    return CmdError{std::move(code), std::move(message), std::nullopt, std::nullopt};
  }
  CmdError with_hint(std::string text) && {
    hint = std::move(text);
    return std::move(*this);
  }
};

// {"code", "details" (only when set), "hint" (null when absent), "message"}.
SortedJson cmd_error_json(const CmdError& error);
// Reads an error record: "code" and "message" strings, optional "hint" string
// (null accepted), optional "details" object. None when the value has another shape.
std::optional<CmdError> cmd_error_from_json(const SortedJson& value);
// Never fails: a value of another shape becomes "internal" with its JSON text.
CmdError cmd_error_from_reply(const SortedJson& value);

// Compact JSON; invalid UTF-8 from outside is replaced, never thrown on.
std::string dump_compact(const SortedJson& value);

// {"api_version":1,"error":{...},"ok":false} and a line feed.
std::string error_reply_frame(const CmdError& error);
// {"error":{...}} and a line feed: a list that fails after its items.
std::string error_end_frame(const CmdError& error);
// {"api_version":1,"ok":true,"result":...} and a line feed.
std::string single_reply_frame(const SortedJson& result);
// {"api_version":1,"error":...,"ok":false,"result":...} and a line feed.
std::string reply_frame_with(const SortedJson& result, const CmdError& error);

// What only the app window knows or does, asked of a program started without
// it (no display, or ORVANE_HEADLESS=1): "{what} cannot be used here (the app
// window is not available)", code notReady as every window refusal, with a
// hint that names another way rather than a retry, since no window will come.
CmdError window_unavailable_error(std::string_view what, std::string hint);
// That refusal: waiting for the program to finish loading does not change it.
bool is_window_unavailable(const CmdError& error);

// "{message} ({code})" and, with a hint, "hint: {hint}".
std::vector<std::string> error_lines(const CmdError& error);

// The exit status of an error code; codes outside the table give 5.
int exit_code_for(std::string_view code);
// The 26 codes in table order, as the describe schema lists them.
const std::vector<std::string_view>& error_codes();

}  // namespace orvane::cli
