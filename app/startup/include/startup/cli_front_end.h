#pragma once
// What the process entry needs of the command-line client, the old start-up
// options and the DAW-link remover; the command-line client implements it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/strict_json.h"
#include "platform/local_socket.h"

namespace orvane::startup {

namespace fs = std::filesystem;

struct CliError {
  std::string code;  // "badArgs", "notRunning", "internal"
  std::string message;
  std::optional<std::string> hint;
};

struct CliParse {
  enum class Kind { NotCommandLine, BadArgs, Help, Command };
  Kind kind = Kind::NotCommandLine;
  CliError error;                 // BadArgs
  std::vector<std::string> args;  // Command: the command line as parsed
};

struct StartupOptionParse {
  enum class Kind { None, Rewritten, BadArgs };
  Kind kind = Kind::None;
  std::vector<std::string> args;  // Rewritten: the new argument list
  CliError error;                 // BadArgs
};

struct CliDataFolders {
  fs::path pipe_root;
  fs::path data_dir;
};

// What the client is handed: print an error or usage and exit, or run a command.
struct ClientOutcome {
  enum class Kind { PrintAndExit, RunCommand };
  Kind kind = Kind::PrintAndExit;
  int exit_code = 0;
  std::optional<CliError> error;  // PrintAndExit with an error
  std::string text;               // PrintAndExit: the text for people (usage, or error lines)
  std::vector<std::string> command;
};

class CliFrontEnd {
 public:
  virtual ~CliFrontEnd() = default;
  virtual int uninstall_daw_links() = 0;
  virtual StartupOptionParse parse_startup_options(const std::vector<std::string>& args,
                                                   const fs::path& cwd) = 0;
  virtual CliParse parse_cli_args(const std::vector<std::string>& args, const fs::path& cwd) = 0;
  virtual std::string usage(bool list_unreleased) = 0;
  // True when the client can answer this outcome by itself (help, argument
  // errors): it is then answered before looking for the running program.
  virtual bool answers_without_program(const ClientOutcome&) { return false; }
  // Prints or runs, then ends the process with the exit code. Never returns.
  [[noreturn]] virtual void client_main(ClientOutcome outcome, const fs::path& cwd,
                                        std::optional<CliDataFolders> folders,
                                        std::optional<platform::SocketConnection> pipe) = 0;
};

// The reply frame {"api_version":1,"ok":false,"error":{code,message[,hint]}}.
json::Json error_reply_frame(const CliError& error);
// "{message} ({code})" and, with a hint, "hint: {hint}", joined by "\n".
std::string error_lines(const CliError& error);
// "badArgs" 2, "notRunning" 3, "internal" and anything else 5.
int exit_code_for(std::string_view code);
// "Could not connect to Orvane: {detail}" with its hint, code "internal".
CliError connect_failed_error(std::string_view detail);
// The relay's error for a command line without a command.
CliError relay_no_command(const std::vector<std::string>& args);

}  // namespace orvane::startup
