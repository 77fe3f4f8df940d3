#pragma once
// What can stand where a library's folder was, for the checks that turn
// realtime updates on: a file, a link to nothing and a link to a folder,
// made under `place`; only the last can be watched.
#include <filesystem>
#include <fstream>
#include <vector>

namespace orvane::testing {

struct WatchRoot {
  const char* what;
  std::filesystem::path path;
  bool watchable;
};

inline std::vector<WatchRoot> make_watch_roots(const std::filesystem::path& place) {
  std::filesystem::create_directories(place / "folder");
  std::ofstream(place / "file.wav") << "RIFF";
  std::filesystem::create_directory_symlink(place / "folder", place / "link");
  std::filesystem::create_symlink(place / "gone", place / "dangling");
  return {{"a file", place / "file.wav", false},
          {"a link to nothing", place / "dangling", false},
          {"a link to a folder", place / "link", true}};
}

}  // namespace orvane::testing
