#pragma once
// Reading one JSON-RPC line as the handler needs it: a key given twice is not
// a reason to lose the request's id, so the first repeated key is reported
// beside the document instead of failing the parse.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::mcp {

// Arrays and objects nested deeper than this in one message are a parse error:
// every answer copies and writes back the request's id, recursively.
inline constexpr std::size_t kMaxRequestNesting = 128;

struct RepeatedKey {
  std::string key;
  // The keys leading to the object that holds it, from the top ("[]" for an
  // array level): {"params", "arguments"} for a tool argument.
  std::vector<std::string> path;
  // Whether it sits inside a tools/call's `arguments`.
  bool in_arguments() const { return path.size() >= 2 && path[0] == "params" && path[1] == "arguments"; }
};

// What a line held that is no character, read as U+FFFD only so that the
// request's id is known: the line is refused under it.
enum class UnreadablePart {
  None,
  LoneSurrogate,  // a UTF-16 surrogate escape without its pair ("\ud800")
  IllFormedUtf8,  // a byte that begins no UTF-8 character
};

struct ParsedRequest {
  json::Json value;  // a repeated key keeps its last value
  std::optional<RepeatedKey> repeated;
  UnreadablePart unreadable = UnreadablePart::None;
  bool id_unreadable = false;  // the id itself held it: the refusal goes under null
};

// The answer a line gets whose key is repeated outside a tool's `arguments`,
// or that held a lone surrogate escape or a byte that is no UTF-8 in a
// string: nothing runs, and a -32700
// parse error goes under the request's id, or under null when the id itself
// was given twice. None when neither (a repeated argument is the tool's to
// refuse). The bridge
// reads lines by the same rule, so it knows which id an answer will carry.
std::optional<json::Json> repeated_key_refusal(const ParsedRequest& parsed);

// The parser's message when the text is not one JSON value (or nests deeper
// than kMaxRequestNesting), valid UTF-8 whatever the line held.
Result<ParsedRequest, std::string> parse_request_line(std::string_view line);

}  // namespace orvane::mcp
