// A copy that fails part-way (here the file size limit, as a full disk would)
// leaves nothing in the project's media folder: the next send of the sound
// takes its own name again, not "rain (2).wav" beside a truncated file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "copy/copy.h"
#include "reaper_ext_testing/fake_host.h"

namespace orvane::reaper_testing {
namespace {

using namespace orvane::reaper;
namespace fs = std::filesystem;

// Copies in a child process whose files may not grow past `limit` bytes;
// gives the child's exit code: 0 when the copy was refused as failed.
int copy_with_size_limit(const std::string& source, const std::string& folder, rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(3);
    CopyCache cache;
    auto copied = copy_media_file(source, folder, cache);
    const auto* error = std::get_if<std::string>(&copied);
    ::_exit(error == nullptr ? 1 : error->rfind("copy failed (" + folder + "): ", 0) == 0 ? 0 : 2);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(MediaCopies, ACopyThatFailsPartWayLeavesNoFileAndFreesItsName) {
  TempDir dir;
  const std::string src = dir.path() + "/src/rain.wav";
  fs::create_directories(dir.path() + "/src");
  const std::string body(256 * 1024, 'r');
  std::ofstream(src, std::ios::binary) << body;
  const std::string dest = dir.path() + "/media";
  fs::create_directories(dest);

  ASSERT_EQ(copy_with_size_limit(src, dest, 64 * 1024), 0) << "the copy was not refused";
  EXPECT_TRUE(fs::is_empty(dest)) << "a truncated copy was left behind";

  CopyCache cache;
  auto again = copy_media_file(src, dest, cache);
  ASSERT_TRUE(std::holds_alternative<CopiedFile>(again)) << std::get<std::string>(again);
  EXPECT_EQ(std::get<CopiedFile>(again).path, dest + "/rain.wav");
  EXPECT_FALSE(std::get<CopiedFile>(again).reused);
  std::stringstream copied;
  copied << std::ifstream(dest + "/rain.wav", std::ios::binary).rdbuf();
  EXPECT_EQ(copied.str(), body);
}

}  // namespace
}  // namespace orvane::reaper_testing
