#pragma once
// The program's side of a command request: the table check it repeats (the
// program does not trust the client's checks) and the dispatch to the
// changing-command path or a read-only handler.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "cli/command_table.h"
#include "cli/reply.h"
#include "cli/request.h"

namespace orvane::cli {

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Whether the request names a command that streams items (needs a slot).
  virtual bool is_list_command(const CmdRequest& request) const = 0;
  // Runs the command; success after it wrote its reply, else the error that
  // the caller writes as the error frame. Runs on a connection's thread.
  virtual Result<void, CmdError> handle(const CmdRequest& request, CmdReply& reply) = 0;
};

using ReadOnlyHandler = std::function<Result<void, CmdError>(const CmdRequest&, CmdReply&)>;
using ChangePath = std::function<Result<void, CmdError>(const CommandSpec&, const CmdRequest&, CmdReply&)>;
// Rewords a command's error before it is sent (every command's, read-only or changing).
using ErrorWords = std::function<CmdError(CmdError)>;

class RequestHandler final : public CommandHandler {
 public:
  // Registers the handler of one read-only command ("get", "status").
  void add_read_only(std::string_view verb, std::optional<std::string_view> target, ReadOnlyHandler handler);
  // Every command with the changes-data flag goes here.
  void set_change_path(ChangePath path) { change_path_ = std::move(path); }
  void set_error_words(ErrorWords words) { error_words_ = std::move(words); }

  bool is_list_command(const CmdRequest& request) const override;
  Result<void, CmdError> handle(const CmdRequest& request, CmdReply& reply) override;

 private:
  Result<void, CmdError> dispatch(const CmdRequest& request, CmdReply& reply);
  std::map<std::string, ReadOnlyHandler> read_only_;  // by command words
  ChangePath change_path_;
  ErrorWords error_words_;
};

// The checks of `handle` before dispatch: entry, count of references, flags.
Result<const CommandSpec*, CmdError> check_request(const CmdRequest& request);

}  // namespace orvane::cli
