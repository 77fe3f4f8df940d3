#pragma once
// A small tmpfs mounted on a fresh folder, for tests of what a full disk does:
// `fill` takes the free space until the kernel says ENOSPC, `release` gives
// it back; `make_read_only` leaves it unwritable. Mounting needs root (CI runs as root); elsewhere `mounted()` is
// false and the test skips. Unmounted (lazily) when the test ends.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace orvane::testing {

class SmallTmpfs {
 public:
  // On a fresh folder of its own.
  explicit SmallTmpfs(std::uint64_t bytes) : own_(std::in_place), path_(own_->path()) { mount(bytes); }
  // Over an existing folder, whose content it hides until it is unmounted.
  SmallTmpfs(std::uint64_t bytes, std::filesystem::path over) : path_(std::move(over)) { mount(bytes); }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a filler file until no byte more fits, leaving at most `leave`
  // bytes free (rounded down to whole pages by the file system).
  void fill(std::uint64_t leave = 0) {
    const auto filler = path_ / ("filler-" + std::to_string(fillers_++));
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::vector<char> block(64 * 1024, 'x');
    for (;;) {
      const std::uint64_t left = free_bytes();
      if (left <= leave) break;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), left - leave));
      if (::write(fd, block.data(), n) <= 0) break;
    }
    ::close(fd);
  }

  // Removes every filler file: the space is free again.
  void release() {
    for (int i = 0; i < fillers_; ++i) {
      std::error_code ec;
      std::filesystem::remove(path_ / ("filler-" + std::to_string(i)), ec);
    }
    fillers_ = 0;
  }

  // Mounted again read-only, as a disk the system took out of writing;
  // false when it could not be.
  bool make_read_only() {
    return mounted_ && ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

  std::uint64_t free_bytes() const {
    struct statvfs s {};
    if (::statvfs(path_.c_str(), &s) != 0) return 0;
    return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
  }

 private:
  void mount(std::uint64_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }

  std::optional<TempDir> own_;
  std::filesystem::path path_;
  bool mounted_ = false;
  int fillers_ = 0;
};

}  // namespace orvane::testing
