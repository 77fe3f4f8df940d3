#pragma once
// Ctrl+C while an export runs: the first asks the program to stop after the
// item it is writing (the line {"cancel":true} on the connection), so the
// items written are still printed and the reply ends with its cancelled
// record; a second Ctrl+C ends the client at once, as it always does.
// Ctrl+C while a change runs: the program makes a change whole or not at all
// and does not stop it part way, so the first Ctrl+C says so and the client
// goes on waiting for the answer; a second ends the client at once, saying
// the change still ends in the program.
#include "platform/local_socket.h"

namespace orvane::cli {

// Only the commands that stop when asked take it.
bool stops_when_asked(std::string_view words);

enum class InterruptMode { Cancel, Wait };

class InterruptCancels {
 public:
  InterruptCancels(platform::SocketConnection& connection, InterruptMode mode);
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  bool blocked_ = false;
};

}  // namespace orvane::cli
