// The id of an oversized request, and its answer.
#include "mcp/oversized_request.h"

namespace orvane::mcp {
namespace {

// Ids are short; a longer value is no id this scan vouches for.
constexpr std::size_t kMaxIdBytes = 1024;

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Runs once the id's value has ended. Text that is not JSON parses to a discarded value, which
// fails the test below just as an object, array or boolean does, and `id_` stays unset. `done_`
// makes the first "id" key final.
void RequestIdScanner::finish_capture() {
  capturing_ = false;
  done_ = true;
  auto value = nlohmann::json::parse(capture_, nullptr, false);
  if (value.is_number() || value.is_string() || value.is_null()) id_ = std::move(value);
}

// All state lives in members, so the request may arrive in pieces cut at any byte, even inside a
// key or an escape. Depth 1 is the request object itself; keys deeper down are never taken for its
// id.
void RequestIdScanner::feed(std::string_view bytes) {
  for (char c : bytes) {
    if (done_) return;
    if (phase_ == Phase::Start) {
      if (white(c)) continue;
      if (c != '{') {
        done_ = true;
        return;
      }
    }
    // Worked out before the string handling, so a comma inside a string id is captured, not taken
    // for the end. In `{"id":7,` the capture holds "7" when the comma arrives.
    const bool ends_value = depth_ == 1 && !in_string_ && (c == ',' || c == '}');
    if (capturing_ && !ends_value) {
      if (capture_.size() >= kMaxIdBytes) {
        done_ = true;
        return;
      }
      capture_ += c;
    }
    if (in_string_) {
      if (escape_) escape_ = false;
      else if (c == '\\') escape_ = true;
      else if (c == '"') {
        in_string_ = false;
        if (depth_ == 1 && phase_ == Phase::Key) phase_ = Phase::Colon;
      } else if (depth_ == 1 && phase_ == Phase::Key && key_.size() < 3) {
        key_ += c;  // enough to tell "id" from any longer key
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string_ = true;
        if (depth_ == 1 && phase_ == Phase::ExpectKey) {
          phase_ = Phase::Key;
          key_.clear();
        }
        break;
      case '{':
      case '[':
        if (++depth_ == 1) phase_ = Phase::ExpectKey;
        break;
      case '}':
      case ']':
        // An id that is the last member has no comma after it, as in `{"id":7}`, so the closing
        // brace ends its capture. This must come before the depth drops.
        if (capturing_ && depth_ == 1) finish_capture();
        --depth_;
        break;
      case ':':
        if (depth_ == 1 && phase_ == Phase::Colon) {
          phase_ = Phase::Value;
          if (key_ == "id") {
            capturing_ = true;
            capture_.clear();
          }
        }
        break;
      case ',':
        if (depth_ == 1) {
          if (capturing_) finish_capture();
          phase_ = Phase::ExpectKey;
        }
        break;
      default: break;
    }
  }
}

// Without a known id the reply carries a null one, as JSON-RPC asks.
std::string request_too_large_reply(const std::optional<nlohmann::json>& id) {
  nlohmann::json out = {{"jsonrpc", "2.0"},
                        {"id", id ? *id : nlohmann::json(nullptr)},
                        {"error", {{"code", kInvalidRequest}, {"message", std::string(kRequestTooLargeText)}}}};
  return out.dump();
}

}  // namespace orvane::mcp
