#pragma once
// What only the client can see, read before a request is sent: files named on
// its command line, text piped into standard input, paths relative to its
// current folder. The request then carries JSON texts, references and
// absolute paths, never a file name or "-" the program could not resolve.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"

namespace orvane::cli {

inline constexpr std::size_t kMaxInputBytes = 67108864;

class CliInputSource {
 public:
  virtual ~CliInputSource() = default;
  virtual Result<std::string, std::string> read_file(const std::string& path) = 0;
  virtual Result<std::string, std::string> read_stdin() = 0;
  virtual bool stdin_is_terminal() = 0;
  // Whether anything is there at `path` (absolute) to be read.
  virtual bool exists(const std::string& path) = 0;
};

// Files and standard input of this process; relay mode tells whether standard
// input is a terminal through ORVANE_CLI_STDIN_TTY.
std::unique_ptr<CliInputSource> make_process_input_source();

// "<lower-case letters and hyphens, two or more>:…", a reference the program resolves.
bool is_reference_scheme(std::string_view value);

// Relative to `current_folder`; "." and ".." removed lexically when present.
std::string resolve_cli_path(std::string_view path, const std::filesystem::path& current_folder);
// References the program resolves are kept; anything else is a path and resolved.
Result<std::string, CmdError> normalize_reference(std::string_view value, const std::filesystem::path& current_folder);
// Plain lines, or the ndjson of a list command with its end line.
Result<std::vector<std::string>, CmdError> read_piped_list(std::string_view text, std::string_view source,
                                                           const std::vector<std::string>& keys);
// What the end line of a piped list says of the search it came from: one
// page of it ("capped":true), and of how many matches ("total").
struct PipedListEnd {
  bool capped = false;
  std::optional<std::uint64_t> total;
};
// Only complete ndjson with its end line: a change must not run on a cut list.
// `end`, when given, gets what the end line says of its search.
Result<std::vector<std::string>, CmdError> read_change_list(std::string_view text, const std::vector<std::string>& keys,
                                                            PipedListEnd* end = nullptr);

// Bytes shown as text: valid UTF-8 as it is, any other byte as \xNN.
std::string shown_bytes(std::string_view bytes);
// The error with its message and hint through shown_bytes: what it echoes of
// the command line or a file name, as typed.
CmdError shown_as_typed(CmdError error);

// A --select, --plan or rule value taken as JSON text rather than a file
// path: one that starts with "{" or "[" (after white space is trimmed). A
// rule value (--smart, --add, --remove, --keep) is read as a file only when
// one is there; any other is sent as typed, for the program to refuse.
bool is_inline_json(std::string_view value);

// The refusal of a --plan or --select written on the command line itself, or
// none. It needs no file and no program, so it answers before either is asked.
std::optional<CmdError> inline_json_error(const ParsedCommand& command);
// That, or a reference as typed that is not UTF-8: whatever of the arguments
// is refused before a file or the program is asked.
std::optional<CmdError> written_argument_error(const ParsedCommand& command);

// The refusal of a --plan or --select file (one that cannot be read, is not
// JSON or nests too deep), read through `source`, or none; standard input is
// left for the pass. Asked before the program is looked for, so such a
// command is refused also while Orvane is not running.
std::optional<CmdError> json_file_error(const ParsedCommand& command, const std::filesystem::path& current_folder,
                                        CliInputSource& source);

// Rewrites the command's inputs in place; the first error ends the pass.
Result<ParsedCommand, CmdError> read_cli_inputs(ParsedCommand command, const std::filesystem::path& current_folder,
                                                CliInputSource& source);

}  // namespace orvane::cli
