// The ids of the program's responses, found as its bytes pass.
#include "reply_lines.h"

namespace orvane::bridge {

using nlohmann::json;

void ReplyLines::add(std::string_view part) {
  if (long_) {
    ids_.feed(part);
    return;
  }
  head_.append(part);
  // A line of exactly 65536 bytes is still parsed whole. One byte more switches to the scanner,
  // which first gets all of the gathered head so that it sees the line from its start.
  if (head_.size() <= kWholeReplyLineBytes) return;
  long_ = true;
  ids_.feed(head_);
  std::string().swap(head_);
}

EndedLine ReplyLines::finish() {
  EndedLine out;
  if (long_) {
    out.response_id = ids_.id();
  } else {
    json value = json::parse(head_, nullptr, false);
    if (value.is_object()) {
      auto id = value.find("id");
      auto method = value.find("method");
      // An id beside a text method marks a request of the program's own, which answers nothing the
      // client sent.
      if (id != value.end() && (method == value.end() || !method->is_string())) out.response_id = *id;
      if (auto result = value.find("result"); result != value.end() && result->is_object())
        if (auto v = result->find("protocolVersion"); v != result->end() && v->is_string())
          out.protocol_version = v->get<std::string>();
    }
  }
  head_.clear();
  long_ = false;
  ids_ = {};
  return out;
}

void ReplyLines::feed(std::string_view bytes, const std::function<void(const EndedLine&)>& ended) {
  while (!bytes.empty()) {
    const std::size_t nl = bytes.find('\n');
    if (nl == std::string_view::npos) {
      add(bytes);
      // The unfinished tail stays for the next call. A line that never gets its newline is never
      // reported, so its request still counts as unanswered.
      return;
    }
    add(bytes.substr(0, nl));
    ended(finish());
    bytes.remove_prefix(nl + 1);
  }
}

}  // namespace orvane::bridge
