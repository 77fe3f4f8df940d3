// The program's command-line service on the shared socket listener.
#include "cli/app_requests.h"

#include <mutex>

#include "cli/server.h"
#include "cli/status_command.h"

namespace orvane::cli {
namespace {

class ProgramCliRequests final : public startup::CliRequestHandler {
 public:
  explicit ProgramCliRequests(std::string version) : version_(std::move(version)) {}

  // Every connection is taken whole; this line form is never reached.
  std::vector<std::string> handle(const shell::AppHandle&, const std::string&) override {
    return {error_reply_frame(CmdError::make("internal", "the command-line service takes whole connections"))};
  }

  bool take_connection(const shell::AppHandle& app, platform::SocketConnection& connection) override {
    std::call_once(once_, [&] {
      auto handler = std::make_shared<RequestHandler>();
      register_program_commands(*handler, app, version_);
      ServeContext context;
      context.commands = handler;
      context.api = removed_api_handler();
      server_ = std::make_unique<ConnectionServer>(std::move(context));
    });
    server_->serve(std::move(connection));
    return true;
  }

 private:
  std::string version_;
  std::once_flag once_;
  std::unique_ptr<ConnectionServer> server_;
};

}  // namespace

void register_program_commands(RequestHandler& handler, const shell::AppHandle& app, std::string version) {
  handler.add_read_only("get", "status", [app, version](const CmdRequest&, CmdReply& reply) {
    return get_status_command(app, version, reply);
  });
}

std::shared_ptr<startup::CliRequestHandler> make_cli_requests(std::string version) {
  return std::make_shared<ProgramCliRequests>(std::move(version));
}

}  // namespace orvane::cli
