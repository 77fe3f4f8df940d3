#pragma once
// search sounds inside the program: the first page, a page read back from an
// earlier result through --cursor, or every sound with --all, each with the
// result token that later commands name as result:<token>.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/request.h"
#include "cli_queries/evaluation.h"
#include "database/write_gate.h"

namespace orvane::cli::queries {

// The program's side of a query verb: its services when the program is
// ready for queries (else notReady), the index generation and the write gate.
struct QueryEnvironment {
  std::function<Result<QueryServices, CmdError>()> services;
  std::function<std::uint64_t()> index_generation;
  infra::database::WriteGate* gate = nullptr;  // none before set-up registers it
  // Folders that exports must avoid besides the libraries; empty: the program's data folders.
  std::function<std::vector<std::filesystem::path>()> data_folders;
};

// Where a query verb's answer goes: one single reply, or a list of items
// with the fields of its end frame. The program's reply writer stands behind it.
class QueryReply {
 public:
  // Heartbeats keep going once a second while it lives.
  struct KeepAlive {
    virtual ~KeepAlive() = default;
  };

  virtual ~QueryReply() = default;
  virtual Result<void, CmdError> single(const SortedJson& result) = 0;
  // The single reply given as its compact JSON text, exactly as dump_compact writes it.
  virtual Result<void, CmdError> single_text(std::string text) { return single(SortedJson::parse(text)); }
  virtual void start_list() = 0;
  virtual Result<void, CmdError> item(const SortedJson& item) = 0;
  // One item given as its compact JSON text, exactly as dump_compact writes it.
  virtual Result<void, CmdError> item_text(std::string text) { return item(SortedJson::parse(text)); }
  // Many items so written, joined by commas: item i ends at `ends[i]` of `joined`.
  virtual Result<void, CmdError> item_texts(std::string_view joined, std::span<const std::size_t> ends) {
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
      ORVANE_TRY(item_text(std::string(joined.substr(begin, end - begin))));
      begin = end + 1;
    }
    return {};
  }
  virtual void end_meta(const SortedJson& fields) = 0;

  // For verbs that write for long (the exports): whether the reader has gone
  // away, so the command should stop; a mark that it is still working; the
  // record the next heartbeats carry (an empty object carries nothing); and
  // a ticker for one long step. Any thread. A reply without a connection
  // behind it never goes away and keeps nothing alive.
  virtual bool reader_gone() const { return false; }
  // Sends the items given so far now, for verbs whose items each take long
  // (a clip, a bundle): the reader sees each one as it is done.
  virtual Result<void, CmdError> flush_items() { return {}; }
  virtual void mark_activity() {}
  virtual void set_progress(const SortedJson& detail) { (void)detail; }
  virtual std::unique_ptr<KeepAlive> keep_alive() { return nullptr; }
};

// Writes the reply through `reply`; an error is returned before anything was
// written, or (for --all) after the items already sent. Blocks; one thread.
Result<void, CmdError> search_sounds_command(const QueryEnvironment& environment, const CmdRequest& request, QueryReply& reply);

// "<token>.<offset>": the token and the offset, or badArgs.
Result<std::pair<std::string, std::uint64_t>, CmdError> parse_cursor(std::string_view text);
std::optional<std::string> format_next_cursor(const std::optional<std::string>& token, std::uint64_t offset);

}  // namespace orvane::cli::queries
