// Steps 1-6 of the process entry: DAW-link removal, the command-line client
// and relay mode. Kept apart from the window start so that a program linking
// only this file and the client loads no window or media library.
#include "startup/command_line_entry.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "platform/data_paths.h"
#include "platform/instance_lock.h"
#include "platform/local_socket.h"
#include "platform/process.h"

namespace orvane::startup {
namespace {

[[noreturn]] void finish(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

// A reader that leaves early (`| head -1`) makes the client's next write fail,
// and the client ends with its own status and message instead of dying silent.
// Set only once this process is known to be the client: the window program
// keeps the signal handling it starts with.
void become_client() { platform::ignore_broken_pipe_signal(); }

// Step 5: this process is a command-line client.
[[noreturn]] void run_client(CliFrontEnd& cli, const std::optional<CliDataFolders>& folders,
                             ClientOutcome delivered, const fs::path& cwd) {
  become_client();
  if (cli.answers_without_program(delivered)) cli.client_main(std::move(delivered), cwd, folders, std::nullopt);
  auto connect_failure = [&](const std::string& detail) {
    CliError e = connect_failed_error(detail);
    ClientOutcome o{ClientOutcome::Kind::PrintAndExit, exit_code_for(e.code), e, error_lines(e), {}};
    cli.client_main(std::move(o), cwd, folders, std::nullopt);
  };
  if (!folders) {
    connect_failure(
        "the data folder of Orvane could not be determined (HOME or LOCALAPPDATA may be missing "
        "from this environment), so whether it is running could not be checked");
  }
  // The app holds its lock in the data folder: without the folder it has
  // never run there, and the command makes none.
  auto not_running = [&] {
    // The app started with another XDG_DATA_HOME (or HOME) keeps another data
    // folder: the hint names the one looked at, and what chose it.
    CliError e{"notRunning", "Orvane is not running. Start the app, then run this command again.",
               "If Orvane is already running, it may use another data folder than the one this command "
               "looked at (" + folders->data_dir.string() + ", " + platform::data_root_chosen_by() +
               "): run this command with the same environment as the app."};
    ClientOutcome o{ClientOutcome::Kind::PrintAndExit, 3, e, e.message + "\nhint: " + *e.hint, {}};
    cli.client_main(std::move(o), cwd, folders, std::nullopt);
  };
  auto pipe = platform::open_cli_pipe(folders->pipe_root);
  if (pipe) cli.client_main(std::move(delivered), cwd, folders, std::move(*pipe));
  if (std::error_code ec; !fs::is_directory(folders->data_dir, ec)) not_running();
  auto probe = platform::try_lock_instance(folders->data_dir);
  if (probe.kind == platform::LockProbeKind::HeldElsewhere) {
    // Running, but its socket did not open: the client tries by itself.
    cli.client_main(std::move(delivered), cwd, folders, std::nullopt);
  }
  if (probe.kind == platform::LockProbeKind::Taken) {
    // Not running. The lock stays held until this process ends, whatever was asked.
    platform::keep_instance_lock(std::move(probe.handle));
    not_running();
  }
  connect_failure(pipe.error() + "; whether it is running could not be checked either (" +
                  probe.error + ")");
  finish(5);  // not reached: connect_failure does not return
}

ClientOutcome delivered_outcome(CliFrontEnd& cli, const CliParse& parsed) {
  switch (parsed.kind) {
    case CliParse::Kind::BadArgs:
      return {ClientOutcome::Kind::PrintAndExit, 2, parsed.error, error_lines(parsed.error), {}};
    case CliParse::Kind::Help: {
      const char* v = std::getenv("ORVANE_CLI_SHOW_UNRELEASED");
      return {ClientOutcome::Kind::PrintAndExit, 0, std::nullopt,
              cli.usage(v && std::string_view(v) == "1"), {}};
    }
    default:
      return {ClientOutcome::Kind::RunCommand, 0, std::nullopt, {}, parsed.args};
  }
}

}  // namespace

void run_command_line(CliFrontEnd& cli, const std::vector<std::string>& original_args) {
  // 1. DAW-link removal: exactly the first argument, byte for byte.
  if (!original_args.empty() && original_args[0] == "--uninstall-daw-links") finish(cli.uninstall_daw_links());

  // 2-3. Working folder and the folders the command line looks at.
  fs::path cwd = platform::working_folder();
  std::optional<CliDataFolders> folders;
  if (const auto& portable = platform::detect_portable_root()) {
    folders = CliDataFolders{*portable, *portable / "local" / "linux"};
  } else if (auto root = platform::data_root()) {
    folders = CliDataFolders{*root, *root};
  }

  // 4. A recognised command line makes this process a command-line client.
  std::vector<std::string> args = original_args;
  auto old_option = cli.parse_startup_options(args, cwd);
  if (old_option.kind == StartupOptionParse::Kind::BadArgs) {
    CliParse bad{CliParse::Kind::BadArgs, old_option.error, {}};
    run_client(cli, folders, delivered_outcome(cli, bad), cwd);
  }
  if (old_option.kind == StartupOptionParse::Kind::Rewritten) args = old_option.args;
  CliParse parsed = cli.parse_cli_args(args, cwd);
  if (parsed.kind != CliParse::Kind::NotCommandLine)
    run_client(cli, folders, delivered_outcome(cli, parsed), cwd);

  // 6. Relay mode never opens the window.
  if (const char* relay = std::getenv("ORVANE_CLI_RELAY"); relay && std::string_view(relay) == "1") {
    become_client();
    CliError e = relay_no_command(original_args);
    cli.client_main({ClientOutcome::Kind::PrintAndExit, 2, e, error_lines(e), {}}, cwd, std::nullopt,
                    std::nullopt);
  }
}

}  // namespace orvane::startup
