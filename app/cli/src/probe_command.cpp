// probe files.
#include "cli/probe_command.h"

#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "cli/verb_errors.h"

namespace orvane::cli {
namespace {

// Reading a header takes milliseconds; a file that takes this long sits on a
// drive that stopped answering.
constexpr std::chrono::milliseconds kFileWait{10000};

// The verdict, or none when the file gave none within the wait.
std::optional<std::optional<std::string>> probe_within(const ProbeOne& probe, const std::string& path,
                                                       std::chrono::milliseconds wait) {
  auto verdict = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = verdict->get_future();
  try {
    // Detached: a thread stuck in the kernel cannot be stopped, only left.
    std::thread([probe, path, verdict] {
      try {
        verdict->set_value(probe(path));
      } catch (...) {
        verdict->set_exception(std::current_exception());
      }
    }).detach();
  } catch (const std::system_error&) {
    return probe(path);  // no thread to spare: probe here
  }
  if (answer.wait_for(wait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace

std::string probe_timeout_reason(std::chrono::milliseconds wait) {
  return "the file did not answer within " + std::to_string(wait.count() / 1000) +
         " seconds (its drive may not be responding)";
}

Result<void, CmdError> probe_files_with(const CmdRequest& request, CmdReply& reply, ProbeOne probe,
                                        std::chrono::milliseconds wait, ProbeOne note) {
  if (request.refs.empty()) return unexpected(CmdError::make("badArgs", "probe files requires at least one path"));
  for (const auto& path : request.refs)
    if (!std::filesystem::path(path).is_absolute()) return unexpected(CmdError::make("badArgs", "not an absolute path: " + path));
  reply.start_list();
  std::uint64_t done = 0;
  for (const auto& path : request.refs) {
    SortedJson item = {{"input", path}, {"path", path}};
    auto verdict = probe_within(probe, path, wait);
    auto reason = verdict ? *verdict : std::optional<std::string>(probe_timeout_reason(wait));
    item["readable"] = !reason;
    if (reason) item["reason"] = *reason;
    if (!reason && note)
      if (auto damaged = note(path)) item["damaged"] = *damaged;
    if (auto pushed = reply.push_list_item(item); !pushed) return pushed;
    reply.sink().set_progress({{"stage", "probing"}, {"item", path}, {"done", ++done}});
  }
  reply.send_end_meta({{"total", request.refs.size()}});
  return {};
}

Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply) {
  return probe_files_with(request, reply, probe_unfit_reason, kFileWait, probe_damage_note);
}

}  // namespace orvane::cli
