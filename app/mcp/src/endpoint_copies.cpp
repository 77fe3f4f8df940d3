// The portable edition's mirror of its endpoint.
#include "mcp/endpoint_copies.h"

#include <sys/stat.h>

#include <variant>

#include "base/logging.h"
#include "platform/local_socket.h"

namespace orvane::mcp {
namespace {

// Keeps a copy of the portable edition's endpoint record in a second folder, either the standard
// data folder or the bridge home, and takes it away again later. Each copy is stamped with the
// origin "portable" and the portable root, and that stamp is how later calls tell their own copy
// from a foreign record. In the standard folder a foreign record is left alone while its socket
// still accepts a connection. The outcome of that attempt then feeds the occupant tracking, which
// sets a pause flag and signals a new occupant once.
constexpr std::string_view kLog = "orvane::mcp::endpoint";

// Compares by text after folding "." and ".." parts, so /a/./b equals /a/b, while a symlink to the
// same folder counts as a different root.
bool same_root(const std::string& a, const fs::path& b) {
  return fs::path(a).lexically_normal() == b.lexically_normal();
}

}  // namespace

EndpointFile mirror_record(const EndpointFile& record, const fs::path& portable_root) {
  EndpointFile copy{record.pipe, record.token, std::string("portable"), portable_root.string()};
  return copy;
}

bool is_own_portable_mirror(const EndpointFile& record, const fs::path& portable_root) {
  return record.origin == "portable" && record.portable_root && same_root(*record.portable_root, portable_root);
}

// A redirect is logged and treated as no endpoint, never followed.
std::optional<EndpointFile> read_mirror_endpoint(const fs::path& folder) {
  auto doc = read_endpoint_document(folder / std::string(kEndpointFileName));
  if (!doc) return std::nullopt;
  if (auto* redirect = std::get_if<RedirectFile>(&*doc)) {
    logging::warn(kLog, "mirror 位置に想定外のリダイレクト形 endpoint がありました (残骸扱い): -> {}", redirect->path);
    return std::nullopt;
  }
  return std::get<EndpointFile>(*doc);
}

bool pipe_alive(const std::string& pipe) { return static_cast<bool>(platform::connect_socket(pipe)); }

MirrorOutcome mirror_endpoint_to_standard(const EndpointFile& record, const std::optional<fs::path>& standard_folder,
                                          const std::optional<fs::path>& portable_root) {
  if (!standard_folder || !portable_root) return {};
  if (auto there = read_mirror_endpoint(*standard_folder)) {
    if (is_own_portable_mirror(*there, *portable_root)) {
      // An own copy with a changed pipe or token falls through and is rewritten, with no liveness
      // probe.
      if (there->pipe == record.pipe && there->token == record.token) return {MirrorKind::Unchanged, {}};
    } else if (pipe_alive(there->pipe)) {
      // A foreign record that still answers must stay, or clients reading this folder would lose
      // that instance. One whose pipe is dead falls through and is replaced.
      return {MirrorKind::Occupied, there->pipe};
    }
  }
  if (auto written = write_endpoint_file(*standard_folder, kMirrorTempName, mirror_record(record, *portable_root));
      !written) {
    logging::record(logging::Level::Warn, kLog,
                    "通常版位置への endpoint 併記に失敗 (MCP 本体は継続): " + standard_folder->string(),
                    {{"error", written.error()}});
  }
  return {MirrorKind::Written, {}};
}

// True only when an occupant is first seen: pipes A, A, B in turn give true, false, true. Any
// other outcome forgets the occupant, so A gives true again afterwards.
bool track_standard_occupant(std::optional<std::string>& remembered, const MirrorOutcome& outcome,
                             std::atomic<bool>& paused) {
  if (outcome.kind != MirrorKind::Occupied) {
    remembered.reset();
    paused = false;
    return false;
  }
  paused = true;
  if (remembered == outcome.occupant_pipe) return false;
  remembered = outcome.occupant_pipe;
  return true;
}

std::optional<fs::path> bridge_home_endpoint_folder(const std::optional<fs::path>& bridge_home) {
  if (!bridge_home) return std::nullopt;
  struct stat st;
  const fs::path bridge = *bridge_home / std::string(kBridgeProgramName);
  // lstat does not follow links, so a symlink under the bridge's name does not qualify the folder.
  if (::lstat(bridge.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return bridge_home;
}

Result<void, std::string> write_bridge_home_endpoint(const EndpointFile& record,
                                                     const std::optional<fs::path>& bridge_home,
                                                     const std::optional<fs::path>& portable_root) {
  auto folder = bridge_home_endpoint_folder(bridge_home);
  if (!folder) return {};
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) {
    logging::record(logging::Level::Warn, kLog, "ブリッジホームの endpoint 置き場を作成できませんでした: " + folder->string(),
                    {{"error", ec.message()}});
    // Unlike the mirror in the standard folder, a failure here goes back to the caller as well as
    // to the log.
    return unexpected("AI 連携の接続情報を用意できませんでした: " + ec.message());
  }
  if (!portable_root) return {};
  if (auto written = write_endpoint_file(*folder, kMirrorTempName, mirror_record(record, *portable_root)); !written) {
    logging::record(logging::Level::Warn, kLog, "ブリッジホームへの endpoint 書き込みに失敗: " + folder->string(),
                    {{"error", written.error()}});
    return unexpected("AI 連携の接続情報を書き込めませんでした: " + written.error());
  }
  return {};
}

void remove_own_mirror(const fs::path& folder, const fs::path& portable_root) {
  std::error_code ec;
  fs::remove(folder / std::string(kMirrorTempName), ec);
  auto there = read_mirror_endpoint(folder);
  // The record is read again just before removal, so an endpoint that another instance has put
  // here since is kept.
  if (there && is_own_portable_mirror(*there, portable_root)) fs::remove(folder / std::string(kEndpointFileName), ec);
}

}  // namespace orvane::mcp
