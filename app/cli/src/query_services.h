#pragma once
// The program's states as the query evaluation sees them, for the query
// verbs and for the changing verbs that choose sounds by conditions.
#include <functional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "cli_queries/evaluation.h"
#include "cli_queries/search_sounds.h"
#include "startup/services.h"

namespace orvane::cli {

// Read anew for every command: the states appear while the program starts.
// `services()` answers notReady until start-up has finished. With `reply`,
// the evaluation stops once the command's reader has gone or asked to stop.
// For a changing command (`change`: the selection its request carried in,
// none when it carried none), selection: is that; else the window is asked.
using ChangeSelection = std::optional<std::shared_ptr<const PrefetchedSelection>>;
queries::QueryEnvironment query_environment(const shell::AppHandle& app, CmdReply* reply = nullptr,
                                            ChangeSelection change = std::nullopt);

// The window's selection asked now, as a change's request carries it.
PrefetchedSelection ask_window_selection(const shell::AppHandle& app);

// The scratch list with its items' metadata, in list order; empty while the
// scratch store is not registered.
queries::ScratchSource scratch_source(const shell::AppHandle& app);

// The reply writer of the connection behind a query verb.
class ConnectionReply final : public queries::QueryReply {
 public:
  explicit ConnectionReply(CmdReply& reply) : reply_(reply) {}
  Result<void, CmdError> single(const SortedJson& result) override { return reply_.send_single_reply(result); }
  Result<void, CmdError> single_text(std::string text) override { return reply_.send_single_reply_text(text); }
  void start_list() override { reply_.start_list(); }
  Result<void, CmdError> item(const SortedJson& item) override { return reply_.push_list_item(item); }
  Result<void, CmdError> item_text(std::string text) override { return reply_.push_list_item_text(std::move(text)); }
  Result<void, CmdError> item_texts(std::string_view joined, std::span<const std::size_t> ends) override {
    return reply_.push_list_item_texts(joined, ends);
  }
  void end_meta(const SortedJson& fields) override { reply_.send_end_meta(fields); }
  bool reader_gone() const override { return reply_.sink().reader_gone(); }
  Result<void, CmdError> flush_items() override { return reply_.flush_list_frame(); }
  void mark_activity() override { reply_.sink().tick_flag()->store(true); }
  void set_progress(const SortedJson& detail) override { reply_.sink().set_progress(detail); }
  std::unique_ptr<KeepAlive> keep_alive() override {
    struct Ticking final : KeepAlive {
      explicit Ticking(std::shared_ptr<std::atomic<bool>> tick) : ticker(std::move(tick)) {}
      HeartbeatTicker ticker;
    };
    return std::make_unique<Ticking>(reply_.sink().tick_flag());
  }

 private:
  CmdReply& reply_;
};

}  // namespace orvane::cli
