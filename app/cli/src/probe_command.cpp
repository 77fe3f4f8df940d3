// probe files.
#include "cli/probe_command.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "audio_core/probe.h"

namespace orvane::cli {
namespace {

constexpr const char* kAccessRefused =
    "access to the file was refused; the permissions of the file or its folder may be blocking Orvane; check them in "
    "the file's Properties > Security";

}  // namespace

std::optional<std::string> probe_audio_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == EACCES || errno == EPERM) return kAccessRefused;
    return "the file does not exist";
  }
  if (S_ISDIR(st.st_mode)) return "the file does not exist";
  auto info = audio_core::parse_audio_file(path);
  if (!info) {
    const auto& e = info.error();
    if (e.kind == audio_core::AudioParseErrorKind::Io &&
        (e.os_error == std::errc::permission_denied || e.os_error == std::errc::operation_not_permitted))
      return kAccessRefused;
    if (e.kind == audio_core::AudioParseErrorKind::Io && e.detail == "unexpected end of file")
      return "the file is cut off and too little audio is left";
    return "the header cannot be read, or the format is not supported";
  }
  if (info->sample_rate == 0 || info->channels == 0) return "the sample rate or the channel count is 0";
  if (info->channels > 64) return "more than 64 channels";
  if (info->total_samples == 0) return "the file is cut off and too little audio is left";
  return std::nullopt;
}

Result<void, CmdError> probe_files_command(const CmdRequest& request, CmdReply& reply) {
  if (request.refs.empty()) return unexpected(CmdError::make("badArgs", "probe files requires at least one path"));
  for (const auto& path : request.refs)
    if (!std::filesystem::path(path).is_absolute()) return unexpected(CmdError::make("badArgs", "not an absolute path: " + path));
  reply.start_list();
  std::uint64_t done = 0;
  for (const auto& path : request.refs) {
    SortedJson item = {{"input", path}, {"path", path}};
    auto reason = probe_audio_file(path);
    item["readable"] = !reason;
    if (reason) item["reason"] = *reason;
    if (auto pushed = reply.push_list_item(item); !pushed) return pushed;
    reply.sink().set_progress({{"stage", "probing"}, {"item", path}, {"done", ++done}});
  }
  reply.send_end_meta({{"total", request.refs.size()}});
  return {};
}

}  // namespace orvane::cli
