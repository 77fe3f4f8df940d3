// A folder's mark on the machine's own file system: what keeps it (the folder
// itself, whatever happens inside it or to its name) and what does not (a
// folder deleted and made again at its place, even when it gets the freed
// inode number back).
#include <gtest/gtest.h>

#include <functional>

#include "scan/file_system.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

namespace fs = std::filesystem;

struct MarkCase {
  const char* name;
  std::function<void(const fs::path& folder)> change;
  bool same_folder;
};

TEST(FolderMark, StaysWithTheFolderAndNotWithItsPlace) {
  const MarkCase cases[] = {
      {"files added and removed inside",
       [](const fs::path& f) {
         orvane::testing::write_text(f / "new.wav", "x");
         fs::remove(f / "old.wav");
         fs::create_directory(f / "sub");
       },
       true},
      {"moved away and back",
       [](const fs::path& f) {
         fs::rename(f, f.string() + ".old");
         fs::rename(f.string() + ".old", f);
       },
       true},
      {"its times and permissions changed",
       [](const fs::path& f) {
         fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(48));
         fs::permissions(f, fs::perms::owner_all);
       },
       true},
      {"deleted and made again",
       [](const fs::path& f) {
         fs::remove_all(f);
         fs::create_directory(f);
         orvane::testing::write_text(f / "old.wav", "x");
       },
       false},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    const fs::path folder = tmp / "lib";
    orvane::testing::write_text(folder / "old.wav", "x");
    auto before = real_file_system().identity(folder);
    ASSERT_TRUE(before) << before.error();
    if (!before->mark) GTEST_SKIP() << "this file system keeps neither a birth time nor a generation";
    c.change(folder);
    auto after = real_file_system().identity(folder);
    ASSERT_TRUE(after) << after.error();
    ASSERT_TRUE(after->mark);
    EXPECT_EQ(*after->mark == *before->mark, c.same_folder)
        << "inode " << before->ino << " -> " << after->ino;
  }
}

}  // namespace
}  // namespace orvane::infra::scan
