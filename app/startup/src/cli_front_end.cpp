// The process entry's view of the command line, and the stand-in client.
#include "startup/cli_front_end.h"

#include <cstdio>
#include <cstdlib>

namespace orvane::startup {

json::Json error_reply_frame(const CliError& error) {
  json::Json e = json::Json::object();
  e["code"] = error.code;
  e["message"] = error.message;
  if (error.hint) e["hint"] = *error.hint;
  json::Json frame = json::Json::object();
  frame["api_version"] = 1;
  frame["ok"] = false;
  frame["error"] = e;
  return frame;
}

std::string error_lines(const CliError& error) {
  std::string text = error.message + " (" + error.code + ")";
  if (error.hint) text += "\nhint: " + *error.hint;
  return text;
}

int exit_code_for(std::string_view code) {
  if (code == "badArgs") return 2;
  if (code == "notRunning") return 3;
  return 5;
}

CliError connect_failed_error(std::string_view detail) {
  return CliError{"internal", "Could not connect to Orvane: " + std::string(detail),
                  "Orvane may not be running, or this environment (a sandbox, for example) may be "
                  "blocking the connection to it. Start the app if it is not running; if it is "
                  "running, allow this command to connect to Orvane or run it outside the sandbox."};
}

CliError relay_no_command(const std::vector<std::string>& args) {
  CliError e{"badArgs", "", "orvane-cli runs Orvane commands only; to see the commands, run: orvane-cli help"};
  if (args.empty()) {
    e.message = "no command was given";
  } else if (args[0].starts_with("-")) {
    e.message = "unknown option: " + args[0];
  } else {
    e.message = "unknown command: " + args[0];
  }
  return e;
}

namespace {

class BuiltinCliFrontEnd final : public CliFrontEnd {
 public:
  int uninstall_daw_links() override {
    std::fputs("no DAW links are installed by this build\n", stderr);
    return 0;
  }

  StartupOptionParse parse_startup_options(const std::vector<std::string>&, const fs::path&) override {
    return {};
  }

  CliParse parse_cli_args(const std::vector<std::string>& args, const fs::path&) override {
    CliParse p;
    if (args.empty()) return p;
    const std::string& first = args[0];
    if (first == "help" || first == "--help" || first == "-h") {
      p.kind = CliParse::Kind::Help;
    } else if (first.starts_with("-")) {
      p.kind = CliParse::Kind::BadArgs;
      p.error = CliError{"badArgs", "unknown option: " + first, std::nullopt};
    } else {
      p.kind = CliParse::Kind::Command;
      p.args = args;
    }
    return p;
  }

  std::string usage(bool) override {
    return "usage: orvane <command> [target] [options]\n"
           "The commands talk to the running Orvane application.\n";
  }

  [[noreturn]] void client_main(ClientOutcome outcome, const fs::path&,
                                std::optional<CliDataFolders> folders,
                                std::optional<platform::SocketConnection> pipe) override {
    if (outcome.kind == ClientOutcome::Kind::PrintAndExit) {
      if (outcome.error) {
        std::puts(error_reply_frame(*outcome.error).dump().c_str());
        std::fputs((outcome.text + "\n").c_str(), stderr);
      } else {
        std::fputs(outcome.text.c_str(), stdout);
      }
      finish(outcome.exit_code);
    }
    if (!pipe && folders) {
      auto opened = platform::open_cli_pipe(folders->pipe_root);
      if (opened) pipe = std::move(*opened);
    }
    if (!pipe) {
      CliError e = connect_failed_error("the command-line socket did not answer");
      std::puts(error_reply_frame(e).dump().c_str());
      finish(exit_code_for(e.code));
    }
    json::Json request = json::Json::object();
    request["kind"] = "cmd";
    request["v"] = 1;
    request["args"] = outcome.command;
    auto line = request.dump(-1, ' ', false, json::Json::error_handler_t::replace) + "\n";
    std::optional<std::string> reply;
    if (pipe->write_all(line)) reply = pipe->read_line();
    if (!reply) {
      CliError e = connect_failed_error("the running application closed the connection");
      std::puts(error_reply_frame(e).dump().c_str());
      finish(exit_code_for(e.code));
    }
    std::puts(reply->c_str());
    auto frame = json::parse_strict(*reply);
    if (frame && frame->is_object() && frame->value("ok", false)) finish(0);
    std::string code = "internal";
    if (frame && frame->contains("error") && (*frame)["error"].is_object())
      code = (*frame)["error"].value("code", "internal");
    finish(exit_code_for(code));
  }

 private:
  [[noreturn]] static void finish(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
};

}  // namespace

std::unique_ptr<CliFrontEnd> make_builtin_cli_front_end() {
  return std::make_unique<BuiltinCliFrontEnd>();
}

}  // namespace orvane::startup
