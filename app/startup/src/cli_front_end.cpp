// The process entry's view of the command line.
#include "startup/cli_front_end.h"

namespace orvane::startup {

json::Json error_reply_frame(const CliError& error) {
  json::Json e = json::Json::object();
  e["code"] = error.code;
  e["message"] = error.message;
  // Without a hint the key is left out of the frame, not written as null.
  if (error.hint) e["hint"] = *error.hint;
  json::Json frame = json::Json::object();
  frame["api_version"] = 1;
  frame["ok"] = false;
  frame["error"] = e;
  return frame;
}

std::string error_lines(const CliError& error) {
  // For relay_no_command({"foo"}) this gives "unknown command: foo (badArgs)", then the hint on a
  // line of its own; the text ends without a newline.
  std::string text = error.message + " (" + error.code + ")";
  if (error.hint) text += "\nhint: " + *error.hint;
  return text;
}

int exit_code_for(std::string_view code) {
  if (code == "badArgs") return 2;
  if (code == "notRunning") return 3;
  // Every other code lands here, so the "internal" of connect_failed_error exits with 5.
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
  // Emptiness is tested first because the later branches read args[0]. Only that argument decides
  // the wording: {"-x", "foo"} gives "unknown option: -x", and a lone "-" counts as an option too.
  if (args.empty()) {
    e.message = "no command was given";
  } else if (args[0].starts_with("-")) {
    e.message = "unknown option: " + args[0];
  } else {
    e.message = "unknown command: " + args[0];
  }
  return e;
}

}  // namespace orvane::startup
