#pragma once
// Standard output, shared by the relay and the pump. The program's bytes pass
// as they come, in pieces; the bridge's own messages always stand on lines of
// their own: one written while the program's bytes leave a line open waits for
// that line to end (or for the connection to end, which closes it).
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bridge {

class ClientOutput {
 public:
  // `write` puts all the bytes on standard output; false when it cannot.
  // `hung_up` tells, without waiting, whether nobody reads it any more.
  explicit ClientOutput(std::function<bool(std::string_view)> write, std::function<bool()> hung_up = {})
      : write_(std::move(write)), hung_up_(std::move(hung_up)) {}

  // One message of the bridge's own; its line feed is added.
  void line(std::string_view text);
  // Bytes from the program. False when standard output failed.
  bool relay(std::string_view bytes);
  // The program's bytes have ended: a line they left open is closed, and the
  // messages waiting for it go out.
  void close_line();
  // Nobody reads standard output any more: a write failed, or it hung up.
  bool gone();

 private:
  bool put(std::string_view bytes);
  bool put_held();

  std::mutex mutex_;
  std::function<bool(std::string_view)> write_;
  std::function<bool()> hung_up_;
  bool failed_ = false;
  bool mid_line_ = false;  // the last byte written was not a line feed
  std::vector<std::string> held_;
};

}  // namespace orvane::bridge
