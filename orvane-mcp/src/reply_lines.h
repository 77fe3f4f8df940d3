#pragma once
// Follows the program's bytes line by line as they pass to the client, without
// holding a long line: for each line that ends it tells the id of the response
// it carried, so the requests still waiting are known when the connection
// drops, and the protocol version of an initialize answer.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "mcp/oversized_request.h"

namespace orvane::bridge {

// Lines up to this size are read whole; a longer one only for its id. The
// program's own requests (a keepalive ping) and its initialize answers are
// far shorter, so a longer line is a response.
inline constexpr std::size_t kWholeReplyLineBytes = 65536;

struct EndedLine {
  std::optional<nlohmann::json> response_id;   // a line with an id and no method
  std::optional<std::string> protocol_version;  // result.protocolVersion, when a text
};

class ReplyLines {
 public:
  void feed(std::string_view bytes, const std::function<void(const EndedLine&)>& ended);

 private:
  void add(std::string_view part);
  EndedLine finish();

  std::string head_;  // the line so far, while it is short
  bool long_ = false;
  mcp::RequestIdScanner ids_;  // fed once the line has grown long
};

}  // namespace orvane::bridge
