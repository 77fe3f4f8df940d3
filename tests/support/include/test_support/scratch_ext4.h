#pragma once
// A small ext4 file system of its own, made in an image file and mounted on a
// fresh folder through a loop device, for the cases that need what ext4 does
// with nobody else writing beside them (a deleted folder's inode number given
// to the next folder made). Making and mounting it needs root, mkfs.ext4 and
// loop devices; elsewhere `mounted()` is false and the test falls back or
// skips. Unmounted (lazily, its loop device let go) when the test ends.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "test_support/temp_dir.h"

namespace orvane::testing {

class ScratchExt4 {
 public:
  explicit ScratchExt4(std::uint64_t bytes = 16u << 20) : path_(own_ / "disk") {
    const auto image = own_ / "disk.img";
    std::filesystem::create_directory(path_);
    if (::geteuid() != 0) return;
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, bytes);
    const std::string made = "mkfs.ext4 -q -F '" + image.string() + "' >/dev/null 2>&1 && mount -o loop '" +
                             image.string() + "' '" + path_.string() + "' >/dev/null 2>&1";
    mounted_ = std::system(made.c_str()) == 0;
  }
  ~ScratchExt4() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  ScratchExt4(const ScratchExt4&) = delete;
  ScratchExt4& operator=(const ScratchExt4&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  TempDir own_;
  std::filesystem::path path_;
  bool mounted_ = false;
};

}  // namespace orvane::testing
