// A whole-library scan drops the colours of folders that no longer hold a
// listed file, at any depth, and keeps the others.
#include <gtest/gtest.h>

#include <set>

#include "scan/library_scan.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using testing::ScanFixture;
using database::Connection;
using database::DbError;
namespace dbw = database::db;

// Puts colours straight into the library's table and reads them back, so a test can colour paths
// that have no folder on disk.
struct ColourFixture : ScanFixture {
  void colour(const std::vector<std::string>& paths) {
    auto r = dbw::with_library_mut(*db, uuid, [&](Connection& c) -> Result<void, DbError> {
      for (const auto& p : paths) {
        auto st = c.prepare("INSERT INTO lib.dir_colors (path, color) VALUES (?1, 'red')");
        if (!st) return unexpected(DbError(st.error()));
        (void)st->bind(1, std::string_view(p));
        // The first insert that fails ends the loop and its error reaches the check below.
        if (auto done = st->execute(); !done) return unexpected(DbError(done.error()));
      }
      return {};
    });
    ASSERT_TRUE(r);
  }
  std::set<std::string> coloured() {
    auto r = dbw::with_library(*db, uuid, [](Connection& c) -> Result<std::set<std::string>, DbError> {
      std::set<std::string> out;
      auto st = c.prepare("SELECT path FROM lib.dir_colors");
      if (!st) return unexpected(DbError(st.error()));
      while (*st->step()) out.insert(*st->get_text(0));
      return out;
    });
    // A failed read gives an empty set. Both tests expect a set with entries, so the failure still
    // shows.
    return r ? *r : std::set<std::string>{};
  }
};

TEST_F(ColourFixture, DropsOnlyTheColoursOfFoldersWithoutFiles) {
  write("a/b/c/deep.wav");
  write("top.wav", 20);
  write("kept/x.wav", 30);
  std::filesystem::create_directories(root / "empty");
  // "a" and "a/b" hold a file only through a deeper folder. "empty" exists without files, "gone"
  // does not exist, "a/b/c/deep.wav" is a file and "" is the root. "a/bc" and "ke" are there
  // because they only share leading letters with "a/b/c/deep.wav" and "kept/x.wav": a match has to
  // end at a slash.
  colour({"a", "a/b", "a/b/c", "kept", "empty", "gone", "a/b/c/deep.wav", "", "a/bc", "ke"});
  auto r = scan();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(coloured(), (std::set<std::string>{"a", "a/b", "a/b/c", "kept"}));
}

TEST_F(ColourFixture, ScopedScansLeaveColoursAlone) {
  write("a/x.wav");
  auto first = scan();
  ASSERT_TRUE(first);
  first->gate.reset();
  colour({"gone"});
  ScanOptions scoped;
  // The whole-library scan in the test above drops "gone"; with the scope set to "a" the same
  // colour must survive.
  scoped.scope = std::set<std::string>{"a"};
  auto r = scan(scoped);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(coloured(), (std::set<std::string>{"gone"}));
}

}  // namespace
}  // namespace orvane::infra::scan
