// Volume class and existence of a library root through statfs/stat. NFS,
// SMB/CIFS, FUSE, 9P and Ceph count as network volumes: they can vanish or
// stall, and their change notifications are not trustworthy.
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstring>

#include "watch/watch_host.h"

namespace orvane::infra::watch {
namespace {
constexpr unsigned long kNfs = 0x6969;
constexpr unsigned long kSmb = 0x517B;
constexpr unsigned long kCifs = 0xFF534D42;
constexpr unsigned long kSmb2 = 0xFE534D42;
constexpr unsigned long kFuse = 0x65735546;
constexpr unsigned long kNineP = 0x01021997;
constexpr unsigned long kCeph = 0x00C36400;
}  // namespace

std::string_view volume_kind_name(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::LocalNtfs: return "LocalNtfs";
    case VolumeKind::LocalOther: return "LocalOther";
    case VolumeKind::Network: return "Network";
  }
  return "LocalOther";
}

static bool is_network_fs_type(unsigned long type) {
  switch (type) {
    case kNfs: case kSmb: case kCifs: case kSmb2: case kFuse: case kNineP: case kCeph:
      return true;
    default:
      return false;
  }
}

VolumeKind classify_root_volume(const std::filesystem::path& root) {
  struct ::statfs st {};
  if (::statfs(root.c_str(), &st) != 0) return VolumeKind::LocalOther;
  return is_network_fs_type(static_cast<unsigned long>(st.f_type)) ? VolumeKind::Network
                                                                   : VolumeKind::LocalOther;
}

Result<bool, std::string> folder_exists(const std::filesystem::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return unexpected(std::string(std::strerror(errno)));
}

}  // namespace orvane::infra::watch
