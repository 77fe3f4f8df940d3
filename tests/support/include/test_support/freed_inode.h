#pragma once
// A folder made at a path and given back the inode number of a folder deleted
// there, as `rm -rf lib; mkdir lib` often gets on ext4, made certain: ext4
// hands a new folder the lowest free number of its parent's group, so spare
// folders made beside it take the lower free numbers one by one until one
// gets the number wanted, and that one is moved to the path (a move keeps
// it). Other file systems may never give a number back.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

inline std::uint64_t inode_of(const std::filesystem::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// False, and a folder of another inode at `path`, when none of `tries` spare
// folders got `ino`.
inline bool make_folder_with_inode(const std::filesystem::path& path, std::uint64_t ino, int tries = 10000) {
  std::vector<std::filesystem::path> spares;
  bool given = false;
  for (int i = 0; i < tries && !given; ++i) {
    const std::filesystem::path spare = path.string() + ".spare-" + std::to_string(i);
    std::filesystem::create_directory(spare);
    if (inode_of(spare) == ino) {
      std::filesystem::rename(spare, path);
      given = true;
    } else {
      spares.push_back(spare);
    }
  }
  for (const auto& spare : spares) std::filesystem::remove(spare);
  if (!given) std::filesystem::create_directory(path);
  return given;
}

}  // namespace orvane::testing
