#pragma once
// A fresh folder under the system's temporary folder, removed with everything
// in it when the test ends. A death test's child that re-runs the test body
// uses its parent's folder (see below) rather than leave one of its own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    // Canonical, so paths the program resolves (its own executable, a linked
    // folder's target) compare equal to the test's even when the temporary
    // folder is reached through a symbolic link.
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The folder of a death test. In the "threadsafe" style the child re-runs the
// whole test and then ends without running destructors, so a folder it made
// would stay behind: the parent makes the folder and hands its path down
// through the environment; the child only uses it.
class DeathTestDir {
 public:
  DeathTestDir() {
    if (const char* given = std::getenv(kVariable); given && *given) {
      path_ = given;
      return;
    }
    owned_.emplace();
    path_ = owned_->path();
    ::setenv(kVariable, path_.c_str(), 1);
  }
  ~DeathTestDir() {
    if (owned_) ::unsetenv(kVariable);
  }
  DeathTestDir(const DeathTestDir&) = delete;
  DeathTestDir& operator=(const DeathTestDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  static constexpr const char* kVariable = "ORVANE_DEATH_TEST_DIR";
  std::optional<TempDir> owned_;
  std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace orvane::testing
