#pragma once
// The client's half of a command: request lines, the connection with its
// retries, reading the reply frames and turning them into output and an exit
// status.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/output.h"
#include "cli/request.h"
#include "platform/local_socket.h"

namespace orvane::cli {

inline constexpr std::size_t kRequestLineLimit = 65536;
inline constexpr std::size_t kRequestTotalLimit = 67108864;
inline constexpr std::size_t kReplyLineLimit = 16777216;

// The first line and, when the references do not fit in it, continuation lines.
Result<std::vector<std::string>, CmdError> build_request_lines(const CmdRequest& request);
CmdRequest request_of(const ParsedCommand& command);

struct ReplyFrame {
  enum class Kind { Heartbeat, Reply, ErrorWithResult, Items, End, ErrorFrame };
  Kind kind = Kind::Heartbeat;
  SortedJson result;              // Reply (ok) and ErrorWithResult
  std::optional<CmdError> error;  // Reply (not ok), ErrorWithResult, ErrorFrame
  std::uint64_t seq = 0;          // Items
  SortedJson items;               // Items
  std::uint64_t count = 0;        // End
  SortedJson rest;                // End: the frame without "end" and "count"
};
Result<ReplyFrame, std::string> parse_reply_frame(std::string_view line);

// One reply line, the end of the stream, or a transport error text.
struct ReplyLine {
  enum class Kind { Line, End, Error };
  Kind kind = Kind::End;
  std::string text;
};
using NextLine = std::function<ReplyLine()>;

// Where heartbeat progress goes; none when standard error is not a terminal.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  virtual bool show(std::string_view text) = 0;  // false: stop showing
  virtual bool erase() = 0;
};
std::unique_ptr<ProgressDisplay> make_stderr_progress();  // none unless stderr is a terminal
// "orvane: {item}: {stage} {bytes} / {total} MB" from a heartbeat frame.
std::string progress_text(const SortedJson& heartbeat);

// Reads frames until the reply is complete, printing it on `out`.
CliOutcome handle_reply(const ParsedCommand& command, const NextLine& next, ByteOutput& out,
                        ProgressDisplay* progress);

// Writes `output`, then turns `messages` into lines; a failed write is status 5.
CliOutcome finish_client_run(int status, std::string_view output, std::string_view messages, bool raw, ByteOutput& out);
// Prints an error reply frame and returns its lines and status.
CliOutcome print_error(const CmdError& error, ByteOutput& out);
// The same, but for a line format (paths, ids, tsv, csv) the frame is left
// out: the lines are for standard error only.
CliOutcome print_error_for(const ParsedCommand& command, const CmdError& error, ByteOutput& out);

struct ClientTiming {
  std::chrono::milliseconds connect_budget{2000};
  std::chrono::milliseconds ready_budget{10000};  // launch-option commands wait this long
  std::chrono::milliseconds retry_pause{150};
  std::chrono::milliseconds no_progress{30000};
};

// Sends the command to the program for `data_folder` and prints its reply.
CliOutcome run_cli_command(const ParsedCommand& command, const std::filesystem::path& data_folder,
                           std::optional<platform::SocketConnection> probe, ByteOutput& out, bool wait_for_ready,
                           const ClientTiming& timing = {});

}  // namespace orvane::cli
