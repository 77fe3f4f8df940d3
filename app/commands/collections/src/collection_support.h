#pragma once
// The frame every changing collection command shares: the write gate held
// shared across the database work, "collections" announced on success (by
// the frame, or by the domain change through the announcer it is handed).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/node_gone.h"
#include "op_index_commands.h"

namespace orvane::commands::collections {

// Runs `work(Db&)` (returning Result<Json, std::string>) under the write gate
// and announces "collections" when it succeeded. The announcement comes after
// the core connection is given back and before the gate is.
template <typename Work>
Reply changing_collection_command(const CommandContext& ctx, Work&& work) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<infra::database::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<infra::database::WriteGate>("gate"));
  auto shared = gate->shared();
  Reply reply = work(*db);
  if (reply) {
    domain::change_events::broadcast_data_changed(ctx.app, {domain::change_events::DataDomain::Collections});
  }
  return reply;
}

// As above for a domain change that tells the windows itself: `work(Db&,
// ChangeAnnouncer&)` hands the announcer to the domain function, which tells
// it once the change is written, after the core connection is given back.
template <typename Work>
Reply announced_collection_command(const CommandContext& ctx, Work&& work) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<infra::database::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<infra::database::WriteGate>("gate"));
  auto shared = gate->shared();
  domain::change_events::ProgramAnnouncer announcer(ctx.app);
  return work(*db, announcer);
}

// "collection" (lists, smart collections too) or "folder" (list_folders).
enum class NodeTable { Lists, Folders };
Result<NodeTable, std::string> node_table(std::string_view kind);

// A node the window still shows may have been deleted from the command line
// or the assistant meanwhile: refused in the words every face gives.
using domain::mutation::refuse_gone_node;

// Sounds as the front-end names them: {libraryId, fileId} or [libraryId, fileId].
struct ListKey {
  std::uint32_t library_id = 0;
  std::int64_t file_id = 0;
  bool operator==(const ListKey&) const = default;
  auto operator<=>(const ListKey&) const = default;
};
Result<std::vector<ListKey>, std::string> read_list_keys(const Args& args, std::string_view key);

inline constexpr std::string_view kScratchRefused = "スクラッチはこの操作の対象外です";
bool any_scratch_key(const std::vector<ListKey>& keys);

// 20000 -> "20,000".
std::string grouped(std::uint64_t n);

}  // namespace orvane::commands::collections
