#pragma once
// A message line longer than a session takes: it is never parsed whole, but
// its answer still goes under the request's own id, which is found by a scan
// that keeps only a few bytes, and it tells the caller that sending the same
// message again cannot succeed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::mcp {

inline constexpr int kInvalidRequest = -32600;
inline constexpr std::string_view kRequestTooLargeText =
    "request too large: one message may be at most 16 MiB (16777216 bytes), and this one is larger, so it was "
    "not read and nothing ran. Sending it again will fail the same way: send less in one call (split the work "
    "into several smaller calls).";

// What the bridge sends up in place of a line it refuses for its size: a
// notification the program answers with nothing, so that the program hears
// the client spoke just as it does of a line it refuses itself.
inline constexpr std::string_view kRefusedLineStandIn =
    R"({"jsonrpc":"2.0","method":"notifications/orvane/line_refused"})";

// Finds the top-level "id" of a JSON object fed in pieces.
class RequestIdScanner {
 public:
  void feed(std::string_view bytes);
  // The id once its value has ended (a number, a text or null); none before,
  // for a value of any other kind, or when the text is no object.
  const std::optional<nlohmann::json>& id() const { return id_; }

 private:
  enum class Phase { Start, ExpectKey, Key, Colon, Value };
  void finish_capture();

  Phase phase_ = Phase::Start;
  int depth_ = 0;
  bool in_string_ = false;
  bool escape_ = false;
  bool capturing_ = false;
  bool done_ = false;
  std::string key_;
  std::string capture_;
  std::optional<nlohmann::json> id_;
};

// The -32600 answer (compact, keys in byte order) for an oversized message.
std::string request_too_large_reply(const std::optional<nlohmann::json>& id);

}  // namespace orvane::mcp
