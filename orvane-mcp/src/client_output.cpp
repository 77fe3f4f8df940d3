// Standard output that keeps the bridge's own messages on lines of their own.
#include "client_output.h"

namespace orvane::bridge {

bool ClientOutput::put(std::string_view bytes) {
  if (bytes.empty()) return true;
  mid_line_ = bytes.back() != '\n';
  if (write_(bytes)) return true;
  failed_ = true;
  return false;
}

bool ClientOutput::put_held() {
  bool ok = true;
  for (const std::string& held : held_) ok = put(held) && ok;
  held_.clear();
  return ok;
}

void ClientOutput::line(std::string_view text) {
  std::string whole = std::string(text) + "\n";
  std::lock_guard lock(mutex_);
  if (mid_line_) {
    held_.push_back(std::move(whole));
    return;
  }
  (void)put(whole);
}

bool ClientOutput::relay(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (held_.empty()) return put(bytes);
  const std::size_t last_end = bytes.rfind('\n');
  if (last_end == std::string_view::npos) return put(bytes);
  // The held messages go out where the open line ends, not after the piece.
  bool ok = put(bytes.substr(0, last_end + 1));
  ok = put_held() && ok;
  return put(bytes.substr(last_end + 1)) && ok;
}

bool ClientOutput::gone() {
  std::lock_guard lock(mutex_);
  return failed_ || (hung_up_ && hung_up_());
}

void ClientOutput::close_line() {
  std::lock_guard lock(mutex_);
  if (mid_line_) (void)put("\n");
  (void)put_held();
}

}  // namespace orvane::bridge
