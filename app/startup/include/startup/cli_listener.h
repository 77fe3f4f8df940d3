#pragma once
// The command-line request socket of the running application: one thread
// accepts connections, reads a request line and writes the handler's reply
// lines. The exit callback stops it by setting the stop flag and connecting once.
#include <atomic>
#include <functional>
#include <memory>

#include "base/named_thread.h"
#include "platform/local_socket.h"
#include "startup/services.h"

namespace orvane::startup {

// Registered in the state registry while the listener runs.
struct CliListenerHandle {
  fs::path pipe_path;
  std::shared_ptr<std::atomic<bool>> stop;
};

// How the listener waits for its next peer; the default is the socket's own
// accept. A failed wait is logged and retried after a short pause.
using AcceptConnection = std::function<Result<platform::SocketConnection, std::string>(platform::SocketListener&)>;

// Binds the socket for `pipe_root` and starts the listener thread.
Result<CliListenerHandle, std::string> start_cli_listener(const shell::AppHandle& app,
                                                          const fs::path& pipe_root,
                                                          std::shared_ptr<CliRequestHandler> handler,
                                                          AcceptConnection accept = {});

// Sets the stop flag and connects once so a waiting listener sees it.
Result<void, std::string> stop_cli_listener(const CliListenerHandle& handle);

// Answers every request with an "internal" error until the command-line
// service is part of the build; it makes a running instance visible to the
// command line all the same.
std::shared_ptr<CliRequestHandler> make_unavailable_cli_handler();

// Accepts `orvane-app-<hash>` connections of a second start and calls `on_second_start`
// on each (standard edition), each on a thread of its own so that a peer that
// stalls keeps no other start waiting. Returns the socket's path.
Result<fs::path, std::string> start_activation_listener(const shell::AppHandle& app,
                                                        const fs::path& data_root);
// The second-start socket of this instance, removed by the exit steps.
struct ActivationSocket {
  fs::path path;
};

// A second start: hands the arguments to the running instance. True when it answered.
bool forward_to_running_instance(const fs::path& data_root, const std::vector<std::string>& args,
                                 const fs::path& working_folder);

// Brings the running program to the front: the visible splash, else main.
void on_second_start(const shell::AppHandle& app);

}  // namespace orvane::startup
