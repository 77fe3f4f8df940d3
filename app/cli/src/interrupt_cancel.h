#pragma once
// Ctrl+C while an export runs: the first asks the program to stop after the
// item it is writing (the line {"cancel":true} on the connection), so the
// items written are still printed and the reply ends with its cancelled
// record; a second Ctrl+C ends the client at once, as it always does.
#include "platform/local_socket.h"

namespace orvane::cli {

// Only the commands that stop when asked take it.
bool stops_when_asked(std::string_view words);

class InterruptCancels {
 public:
  explicit InterruptCancels(platform::SocketConnection& connection);
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  bool blocked_ = false;
};

}  // namespace orvane::cli
