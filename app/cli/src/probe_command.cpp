// probe files.
#include "cli/probe_command.h"

#include <filesystem>

#include "cli/verb_errors.h"

namespace orvane::cli {
Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply) {
  if (request.refs.empty()) return unexpected(CmdError::make("badArgs", "probe files requires at least one path"));
  for (const auto& path : request.refs)
    if (!std::filesystem::path(path).is_absolute()) return unexpected(CmdError::make("badArgs", "not an absolute path: " + path));
  reply.start_list();
  std::uint64_t done = 0;
  for (const auto& path : request.refs) {
    SortedJson item = {{"input", path}, {"path", path}};
    auto reason = scratch_unfit_reason(path);
    item["readable"] = !reason;
    if (reason) item["reason"] = *reason;
    if (auto pushed = reply.push_list_item(item); !pushed) return pushed;
    reply.sink().set_progress({{"stage", "probing"}, {"item", path}, {"done", ++done}});
  }
  reply.send_end_meta({{"total", request.refs.size()}});
  return {};
}

}  // namespace orvane::cli
