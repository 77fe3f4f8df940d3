// A path below a library root, and the command line's folder lookup with the
// resolver on or off.
#include "scan/root_lookup.h"

#include <gtest/gtest.h>

#include "database/db.h"
#include "database/root_resolver.h"
#include "scan/scope_folders.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
namespace dbw = database::db;

// The catalogue is opened on disk in a temporary folder. Members are destroyed in reverse order,
// so db goes before tmp removes the folder beneath it. Failures throw because the ASSERT macros
// cannot be used in a constructor.
struct LookupFixture : ::testing::Test {
  orvane::testing::TempDir tmp;
  std::optional<database::Db> db;
  LookupFixture() {
    auto opened = database::open_databases(tmp / "data", false);
    if (!opened) throw std::runtime_error(opened.error().display());
    db.emplace(std::move(*opened));
  }
  // The result has the usual 32 characters only for ids of one digit: id 2 gives 31 zeros and a 2,
  // while id 10 would give 33 characters.
  static std::string uuid(std::uint32_t id) { return std::string(31, '0') + std::to_string(id); }
  // The values are pasted into the SQL text, so a root or display path must not contain a single
  // quote. An empty display path is stored as NULL.
  void add(std::uint32_t id, const std::string& root, const std::string& display = "") {
    dbw::with_core_mut(*db, [&](Connection& c) {
      auto r = c.execute_batch(
          "INSERT INTO libraries (id, uuid, display_name, root_path, display_path, created_at) "
          "VALUES (" + std::to_string(id) + ", '" + uuid(id) + "', 'L', '" + root + "', " +
          (display.empty() ? "NULL" : "'" + display + "'") + ", 0)");
      if (!r) throw std::runtime_error(r.error().display());
    });
    // The body writes nothing; the call is there to reach the library's own database, and a
    // failure to do so ends the test early.
    auto made = dbw::with_library_mut(*db, uuid(id), [](Connection&) -> Result<void, DbError> {
      return {};
    });
    if (!made) throw std::runtime_error(made.error().display());
  }
};

// An empty string means the path is the root itself, while nullopt means it is not below the root.
// /sfx2 begins with the text /sfx but is a different segment, so it does not match, and an empty
// root matches nothing.
TEST(MatchPathBelowRoot, ComparesSegmentsExactlyAfterNfc) {
  struct Case { const char* path; const char* root; std::optional<std::string> want; };
  // In the NFD case the path spells the last letter of the folder as e plus the combining mark CC
  // 81, and the root uses the single character C3 A9. They become equal only after normalisation.
  const Case cases[] = {
      {"/sfx/Rain/a.wav", "/sfx", "Rain/a.wav"},
      {"/sfx//Rain/", "/sfx/", "Rain"},
      {"/sfx", "/sfx", ""},
      {"/SFX/a.wav", "/sfx", std::nullopt},         // case-sensitive
      {"/sfx2/a.wav", "/sfx", std::nullopt},
      {"/sfx/a\\b.wav", "/sfx", "a\\b.wav"},        // a backslash is a name character
      {"/sfx/Cafe\xCC\x81/x.wav", "/sfx/Caf\xC3\xA9", "x.wav"},  // NFD path, NFC root
      {"/sfx/a.wav", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(match_path_below_root(c.path, c.root), c.want);
  }
}

// The scope index of the given files, as the search index builds it.
PoisonableMutex<search_index::ScopeIndex> scope_of(
    const std::vector<std::pair<std::uint32_t, std::string>>& files) {
  std::vector<search_index::ScopeRow> rows;
  for (const auto& [library_id, path] : files) {
    // The second field is the number of rows so far, so the files get 0, 1, 2 in the order given,
    // across libraries.
    rows.push_back({path, static_cast<std::uint32_t>(rows.size()), library_id});
  }
  // The mutex is built directly in the caller's variable, so returning it needs neither a copy nor
  // a move.
  return PoisonableMutex<search_index::ScopeIndex>(search_index::build_scope_index(rows).index);
}

// The second root lies inside the first, so /sfx/Rain/Soft is Rain/Soft to library 1 and Soft to
// library 2. Library 1 has no such folder in the index, and the search goes on to library 2.
TEST_F(LookupFixture, LibraryFolderFromAPath) {
  add(1, "/sfx");
  add(2, "/sfx/Rain", "/home/me/rain");
  auto index = scope_of({{1, "a.wav"}, {1, "Rain/Heavy/b.wav"}, {2, "Soft/c.wav"}});
  ScopeIndexFolders folders(index);
  struct Case { const char* name; const char* path; std::optional<LibraryFolderRef> want; };
  // Letter case is forgiven only below the root: /sfx/rain/HEAVY is found, and the answer carries
  // the index's spelling, Rain/Heavy.
  const Case cases[] = {
      {"library root", "/sfx", LibraryFolderRef{uuid(1), ""}},
      {"nested folder, first library wins", "/sfx/Rain/Heavy/", LibraryFolderRef{uuid(1), "Rain/Heavy"}},
      {"letter case as the index stores it", "/sfx/rain/HEAVY", LibraryFolderRef{uuid(1), "Rain/Heavy"}},
      {"only the second library knows it", "/sfx/Rain/Soft", LibraryFolderRef{uuid(2), "Soft"}},
      {"display path while the resolver is off", "/home/me/rain/Soft", LibraryFolderRef{uuid(2), "Soft"}},
      {"a file is no folder", "/sfx/a.wav", std::nullopt},
      {"outside every library", "/elsewhere/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = resolve_library_folder(*db, folders, c.path);
    if (c.want) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, *c.want);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, "notFound");
      EXPECT_EQ(got.error().message, std::string("no library folder at: ") + c.path);
      EXPECT_EQ(got.error().hint, std::string(kDirScopeHint));
    }
  }
  // With the resolver on, only the resolved root counts.
  db->root_resolver().install();
  // Library 2 now has a resolved root, so its display path stops matching and the same folder is
  // found under the new place.
  database::set_library_root(db->root_resolver(), uuid(2), "/media/usb/rain");
  EXPECT_FALSE(resolve_library_folder(*db, folders, "/home/me/rain/Soft"));
  auto moved = resolve_library_folder(*db, folders, "/media/usb/rain/Soft");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, (LibraryFolderRef{uuid(2), "Soft"}));
}

TEST_F(LookupFixture, PoisonedFolderIndexIsAnInternalError) {
  add(1, "/sfx");
  auto index = scope_of({{1, "a.wav"}});
  // The index must be poisoned before the lookup, since the failure appears when the lookup tries
  // to use it.
  index.lock()->poison_for_tests();
  ScopeIndexFolders folders(index);
  // The path is library 1's root, so the index has to be asked. The answer must be internal and
  // not notFound, or a broken index would look like a folder that does not exist.
  auto got = resolve_library_folder(*db, folders, "/sfx");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, "internal");
  EXPECT_TRUE(got.error().message.starts_with("internal lock poisoned: ")) << got.error().message;
  // A path outside every library never touches the index.
  EXPECT_EQ(resolve_library_folder(*db, folders, "/other").error().code, "notFound");
}

}  // namespace
}  // namespace orvane::infra::scan
