#pragma once
// A folder made at a path and given back the inode number of a folder deleted
// there, as `rm -rf lib; mkdir lib` often gets on ext4, made as certain as
// the file system allows: ext4 gives a new folder the lowest free number of
// the group it picks, so spare folders made beside it take the lower free
// numbers one by one until one gets the number wanted (once the kernel has
// let the deleted folder go: a watch on it holds it a moment), and that one
// is moved to the path (a move keeps it). Certain on a file system nothing
// else writes to (ScratchExt4); on a shared one others may take the number
// first, and some file systems never give one back.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support/patience.h"

namespace orvane::testing {

inline std::uint64_t inode_of(const std::filesystem::path& path) {
  struct ::stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

// False, and a folder of another inode at `path`, when no spare folder got
// `ino` in time. A spare above `ino` is removed at once (the number is not
// free yet, or was taken): only the lower numbers stay taken meanwhile.
inline bool make_folder_with_inode(const std::filesystem::path& path, std::uint64_t ino,
                                   std::chrono::seconds within = patient(std::chrono::seconds(5))) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  std::vector<std::filesystem::path> spares;
  bool given = false;
  for (std::size_t i = 0; !given && spares.size() < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
    const std::filesystem::path spare = path.string() + ".spare-" + std::to_string(i);
    std::filesystem::create_directory(spare);
    const std::uint64_t got = inode_of(spare);
    if (got == ino) {
      std::filesystem::rename(spare, path);
      given = true;
    } else if (got < ino) {
      spares.push_back(spare);
    } else {
      std::filesystem::remove(spare);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  for (const auto& spare : spares) std::filesystem::remove(spare);
  if (!given) std::filesystem::create_directory(path);
  return given;
}

}  // namespace orvane::testing
