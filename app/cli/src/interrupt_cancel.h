#pragma once
// Ctrl+C while a clip run of export files or an export library runs: the
// first asks the program to stop (the line {"cancel":true} on the
// connection); it drops the clip or library it is writing, so the items
// written are still printed and the reply ends with its cancelled record. A
// second Ctrl+C ends the client at once, as it always does. A plain copy of
// files is not stopped part way by the program: Ctrl+C ends the client at
// once, promising nothing.
// Ctrl+C while a change runs: the program makes a change whole or not at all
// and does not stop it part way, so the first Ctrl+C says so and the client
// goes on waiting for the answer; a second ends the client at once, saying
// the change still ends in the program.
#include <optional>
#include <string_view>

#include "cli/parse_args.h"
#include "platform/local_socket.h"

namespace orvane::cli {

// What the client says when it asks `command` to stop, for the exports that
// stop when asked; none for every other command.
std::optional<std::string_view> stop_notice(const ParsedCommand& command);

enum class InterruptMode { Cancel, Wait };

class InterruptCancels {
 public:
  // `notice`: what the first Ctrl+C says in Cancel mode.
  InterruptCancels(platform::SocketConnection& connection, InterruptMode mode,
                   std::string_view notice = {});
  ~InterruptCancels();
  InterruptCancels(const InterruptCancels&) = delete;
  InterruptCancels& operator=(const InterruptCancels&) = delete;

 private:
  bool blocked_ = false;
};

}  // namespace orvane::cli
