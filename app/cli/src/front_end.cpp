// The client main: local answers, the remote command and the exit code.
#include "cli/front_end.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "cli/cli_inputs.h"
#include "cli/client.h"
#include "cli/help.h"
#include "domain_library/launch_options.h"
#include "platform/process.h"
#include "startup/window_program.h"
#include "text_lines.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// Lines written before every other line of standard error.
std::vector<std::string> g_leading_lines;

[[noreturn]] void finish(const CliOutcome& outcome) {
  for (const auto& line : g_leading_lines) std::fprintf(stderr, "%s\n", line.c_str());
  for (const auto& line : outcome.messages) std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(outcome.exit_status);
}

startup::CliError to_startup(const CmdError& e) { return {e.code, e.message, e.hint}; }

CmdError from_startup(const startup::CliError& e) {
  CmdError c = CmdError::make(e.code, e.message);
  c.hint = e.hint;
  return c;
}

// Closes the probe connection before the first file or standard input is
// read: reading may take longer than the program waits for a request line.
// Files read to check the arguments before the program was looked for, by
// path: the request carries the very text that was checked, read once.
using KeptFiles = std::map<std::string, Result<std::string, std::string>>;

class KeepingInputSource final : public CliInputSource {
 public:
  KeepingInputSource(std::unique_ptr<CliInputSource> inner, KeptFiles& kept) : inner_(std::move(inner)), kept_(kept) {}
  Result<std::string, std::string> read_file(const std::string& path) override {
    auto read = inner_->read_file(path);
    kept_.insert_or_assign(path, read);
    return read;
  }
  Result<std::string, std::string> read_stdin() override { return unexpected(std::string("not read here")); }
  bool stdin_is_terminal() override { return inner_->stdin_is_terminal(); }
  bool exists(const std::string& path) override { return inner_->exists(path); }

 private:
  std::unique_ptr<CliInputSource> inner_;
  KeptFiles& kept_;
};

class ClosingInputSource final : public CliInputSource {
 public:
  ClosingInputSource(std::unique_ptr<CliInputSource> inner, std::optional<platform::SocketConnection>& probe, KeptFiles& kept)
      : inner_(std::move(inner)), probe_(probe), kept_(kept) {}
  Result<std::string, std::string> read_file(const std::string& path) override {
    if (auto it = kept_.find(path); it != kept_.end()) {
      auto read = std::move(it->second);
      kept_.erase(it);
      return read;
    }
    probe_.reset();
    return inner_->read_file(path);
  }
  Result<std::string, std::string> read_stdin() override {
    probe_.reset();
    return inner_->read_stdin();
  }
  bool stdin_is_terminal() override { return inner_->stdin_is_terminal(); }
  bool exists(const std::string& path) override { return inner_->exists(path); }

 private:
  std::unique_ptr<CliInputSource> inner_;
  std::optional<platform::SocketConnection>& probe_;
  KeptFiles& kept_;
};

// Whether the arguments ask for a line format (paths, ids, tsv, csv) of the
// client, also when they could not be parsed: standard output then carries
// data lines only, never an error frame.
bool asks_for_line_format(const std::vector<std::string>& args, const fs::path& cwd) {
  CliParse parsed = cli::parse_cli_args(args, cwd);
  if (auto* command = std::get_if<ParsedCommand>(&parsed)) return is_line_format(*command);
  const CommandSpec* spec = nullptr;
  if (!args.empty()) {
    spec = args.size() > 1 ? find_command(args[0], args[1]) : nullptr;
    if (!spec) spec = find_command(args[0], std::nullopt);
  }
  if (spec)
    if (const OptionSpec* format = lookup_option(*spec, "format"); !format || !format->client_side) return false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view value;
    if (args[i] == "--format" && i + 1 < args.size()) value = args[i + 1];
    else if (args[i].rfind("--format=", 0) == 0) value = std::string_view(args[i]).substr(9);
    else continue;
    if (value == "paths" || value == "ids" || value == "tsv" || value == "csv") return true;
  }
  return false;
}

class CliFrontEndImpl final : public startup::CliFrontEnd {
 public:
  explicit CliFrontEndImpl(std::function<int()> remove_daw_links) : remove_daw_links_(std::move(remove_daw_links)) {}

  int uninstall_daw_links() override {
    if (remove_daw_links_) return remove_daw_links_();
    // Reading the DAW settings needs the databases, which only the window
    // program links; it answers the switch before anything else starts.
    const std::string why = startup::exec_window_program(platform::executable_path(), {"--uninstall-daw-links"});
    std::fprintf(stderr, "orvane: cannot start the window program to remove the DAW links: %s\n", why.c_str());
    return 1;
  }

  startup::StartupOptionParse parse_startup_options(const std::vector<std::string>& args, const fs::path& cwd) override {
    startup::StartupOptionParse out;
    auto parsed = domain::library::parse_startup_options(args, cwd);
    if (const auto* bad = std::get_if<domain::library::StartupOptionError>(&parsed)) {
      out.kind = startup::StartupOptionParse::Kind::BadArgs;
      out.error = to_startup(CmdError::make("badArgs", domain::library::fmt_startup_option(*bad))
                                 .with_hint(show_unreleased() ? "the old options are replaced by: orvane show sound <file> / orvane "
                                                                "show similar <file> / orvane probe files <file> (see: orvane help show)"
                                                              : "run: orvane --help"));
    } else if (auto* command = std::get_if<domain::library::StartupCommand>(&parsed)) {
      out.kind = startup::StartupOptionParse::Kind::Rewritten;
      out.args = std::move(command->words);
      launch_note_ = std::move(command->note);
      launch_typed_ = std::move(command->typed);
    }
    return out;
  }

  startup::CliParse parse_cli_args(const std::vector<std::string>& args, const fs::path& cwd) override {
    startup::CliParse out;
    cwd_ = cwd;
    line_format_ = asks_for_line_format(args, cwd);
    CliParse parsed = cli::parse_cli_args(args, cwd);
    if (std::holds_alternative<NotACommand>(parsed)) return out;
    out.kind = startup::CliParse::Kind::Command;  // the client main parses again with the table
    out.args = args;
    return out;
  }

  std::string usage(bool unreleased) override { return help_text(HelpRequest{}, unreleased); }

  bool answers_without_program(const startup::ClientOutcome& outcome) override {
    if (outcome.kind == startup::ClientOutcome::Kind::PrintAndExit) return outcome.exit_code == 2 || outcome.exit_code == 0;
    CliParse parsed = cli::parse_cli_args(outcome.command, ".");
    // A reference or a JSON argument that cannot be sent is an argument error
    // too, given on the command line or in a file.
    if (auto* command = std::get_if<ParsedCommand>(&parsed)) {
      if (command->spec->local || written_argument_error(*command)) return true;
      KeepingInputSource files(make_process_input_source(), kept_files_);
      return json_file_error(*command, cwd_, files).has_value();
    }
    return true;  // help requests and argument errors
  }

  [[noreturn]] void client_main(startup::ClientOutcome outcome, const fs::path& cwd,
                                std::optional<startup::CliDataFolders> folders,
                                std::optional<platform::SocketConnection> pipe) override {
    auto out = make_stdout();
    if (launch_note_ && show_unreleased()) g_leading_lines.push_back(*launch_note_);
    if (outcome.kind == startup::ClientOutcome::Kind::PrintAndExit) {
      if (outcome.error)
        finish(finish_client_run(outcome.exit_code, line_format_ ? std::string() : error_reply_frame(from_startup(*outcome.error)),
                                 outcome.text, false, *out));
      finish(finish_client_run(outcome.exit_code, outcome.text, "", true, *out));
    }
    CliParse parsed = cli::parse_cli_args(outcome.command, cwd);
    if (auto* help = std::get_if<HelpRequest>(&parsed))
      finish(finish_client_run(0, help_text(*help, show_unreleased()), "", true, *out));
    if (auto* error = std::get_if<CmdError>(&parsed)) {
      if (asks_for_line_format(outcome.command, cwd)) finish(CliOutcome{error_lines(*error), exit_code_for(error->code)});
      finish(print_error(*error, *out));
    }
    auto* command = std::get_if<ParsedCommand>(&parsed);
    if (!command) finish(CliOutcome{{"no command was given"}, 2});
    if (command->spec->local) finish(run_local(*command, *out));
    const bool line_format = is_line_format(*command);
    auto refuse = [&](const CmdError& e) {
      if (line_format) finish(CliOutcome{error_lines(e), exit_code_for(e.code)});
      finish(print_error(e, *out));
    };
    if (auto e = written_argument_error(*command)) refuse(*e);
    // A change whose answer could not be written is not made: a script that
    // runs it again on the failure would change twice.
    if (command->spec->changes_data)
      if (auto why = out->unwritable())
        finish(CliOutcome{{"could not write the output: " + *why,
                           "hint: nothing was changed; give the command an output it can write its answer to"},
                          5});
    ClosingInputSource source(make_process_input_source(), pipe, kept_files_);
    auto inputs = read_cli_inputs(std::move(*command), cwd, source);
    if (!inputs) refuse(inputs.error());
    command = &*inputs;
    command->typed = launch_typed_;
    g_leading_lines.insert(g_leading_lines.end(), command->notes.begin(), command->notes.end());
    if (!folders)
      finish(print_error_for(*command, from_startup(startup::connect_failed_error("the data folder of Orvane could not be determined")),
                             *out));
    finish(run_cli_command(*command, folders->pipe_root, std::move(pipe), *out, launch_note_.has_value()));
  }

 private:
  static CliOutcome run_local(const ParsedCommand& command, ByteOutput& out) {
    if (command.spec->verb == "describe") {
      LocalOutcome local = describe_handler(command.flags);
      return finish_client_run(local.exit_code, local.out, "", !local.json, out);
    }
    auto result = help_handler(command.refs);
    if (auto* local = std::get_if<LocalOutcome>(&result)) return finish_client_run(local->exit_code, local->out, "", true, out);
    const std::string& text = std::get<LocalError>(result).text;
    auto lines = split_lines(text);
    CmdError e = CmdError::make("badArgs", lines.empty() || lines[0].empty() ? "invalid arguments" : lines[0]);
    for (const auto& l : lines)
      if (l.rfind("hint: ", 0) == 0) {
        e.hint = l.substr(6);
        break;
      }
    return finish_client_run(2, error_reply_frame(e), text, false, out);
  }

  std::function<int()> remove_daw_links_;
  std::optional<std::string> launch_note_;  // set when the arguments were old launch options
  TypedSpellings launch_typed_;             // and the old spellings they held
  bool line_format_ = false;                // the arguments last parsed ask for a line format
  fs::path cwd_;                            // the working folder the arguments were parsed in
  KeptFiles kept_files_;
};

}  // namespace

std::unique_ptr<startup::CliFrontEnd> make_cli_front_end(std::function<int()> remove_daw_links) {
  return std::make_unique<CliFrontEndImpl>(std::move(remove_daw_links));
}

}  // namespace orvane::cli
