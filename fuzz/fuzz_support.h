#pragma once
// What the harnesses share: a private folder for readers that take a path.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace orvane::fuzz {

// A folder of this process under the temporary folder, made on first use. The
// harness process ends without cleaning up after itself (libFuzzer exits), so
// the folder is removed again at exit.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    static std::string remove_at_exit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(remove_at_exit, ec);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

// The same in memory (/dev/shm) where there is one, for harnesses whose code
// under test syncs what it writes: there a sync costs nothing, so a run's
// seconds go to inputs rather than to the disk.
inline const std::filesystem::path& memory_scratch_folder() {
  static const std::filesystem::path folder = [] {
    std::error_code ec;
    if (!std::filesystem::is_directory("/dev/shm", ec)) return scratch_folder();
    std::string pattern = "/dev/shm/orvane-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) return scratch_folder();
    static std::string remove_at_exit = pattern;
    std::atexit([] {
      std::error_code e;
      std::filesystem::remove_all(remove_at_exit, e);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace orvane::fuzz
