// A page SQLite cannot read, in any table or index of a library's catalogue or
// of core.db: found when the file opens or when any statement meets it, named
// as the one file that holds it, and nothing more is written to that file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "database/damaged_files.h"
#include "database/held_database.h"
#include "fixture.h"
#include "test_support/zeroed_page.h"

namespace orvane::infra::database {
namespace {

namespace fs = std::filesystem;
using testing::DbTest;

// At namespace scope, so that the lambdas without a capture can use it too.
const std::string kUuid = testing::lib_uuid(7);

// An empty file inserts nothing and sets the stream's failbit, yet str() still returns an empty
// string, so a file cut to nothing can be compared like the others.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A data folder with one library whose every table holds a row.
void build_folder(const fs::path& dir) {
  // The order matters: the file_tags row joins file 1, which lies in the catalogue, to tag 1,
  // which lies in core.db, so both are there before it.
  auto db = testing::open_test_db(dir);
  testing::add_library(db, 1, kUuid, "Lib");
  testing::lib_exec(db, kUuid,
                    "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
                    "VALUES (1, 'a/door.wav', 'door.wav', 'wav', 1, 0, 0);"
                    "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (1, 'k', 'v');"
                    "INSERT INTO lib.dir_frns (path, frn) VALUES ('a', 1);");
  testing::core_exec(db, "INSERT INTO tags (id, name, created_at, uuid) VALUES (1, 'T1', 0, 'u1')");
  testing::lib_exec(db, kUuid, "INSERT INTO lib.file_tags (file_id, tag_id) VALUES (1, 1)");
  // The folder is copied as plain files afterwards, so its rows have to be in the databases
  // themselves and no connection may still be changing them.
  close_databases(db);
}

// The file a damage error names, from its text.
std::string named_file(const DbError& error) { return damaged_file_in(error.display()).value_or(""); }

// The first copy_template call builds the template and later ones only copy it. Tests spoil the
// copies and leave the template alone, so each round starts from the same healthy files.
class DamagedPage : public DbTest {
 protected:
  fs::path folder(const std::string& name) { return tmp.path() / name; }
  void copy_template(const fs::path& to) {
    if (!fs::exists(folder("template"))) build_folder(folder("template"));
    // Without an overwrite option the copy fails on files that already exist, so each target needs
    // a new name; the tests number theirs.
    fs::copy(folder("template"), to, fs::copy_options::recursive);
  }
};

TEST_F(DamagedPage, EveryTableAndIndexOfACatalogueZeroedRefusesTheLibraryAndItsFileIsNeverWritten) {
  copy_template(folder("probe"));
  const auto names = orvane::testing::btree_names(folder("probe") / "libs" / kUuid / "meta.db");
  // A floor for the list: if the names came back empty or cut short, the loop would check little
  // and still pass.
  ASSERT_GE(names.size(), 15u);
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path dir = folder("lib" + std::to_string(n++));
    copy_template(dir);
    const fs::path meta = dir / "libs" / kUuid / "meta.db";
    orvane::testing::zero_root_page(meta, name);
    // Taken after the zeroing and before the opening, so the comparison at the end covers what
    // opening, reading, writing and closing do to the file.
    const std::string before = bytes_of(meta);
    auto db = testing::open_test_db(dir);
    auto read = db::with_library(db, kUuid, [](Connection& c) -> Result<std::int64_t, DbError> {
      ORVANE_TRY_ASSIGN(auto n, c.query_i64("SELECT COUNT(*) FROM lib.scan_meta"));
      return n;
    });
    ASSERT_FALSE(read);
    const auto detail = damaged_catalogue_detail(read.error());
    ASSERT_TRUE(detail) << read.error().display();
    EXPECT_NE(detail->find(meta.string()), std::string::npos) << *detail;
    const OtherError* refused = read.error().other();
    // The pointer is tested before what it points to, since an error of another kind gives none.
    ASSERT_TRUE(refused && refused->damage) << read.error().display();
    EXPECT_EQ(refused->damage->kind, DamageKind::PageDamaged);
    // The first value is the name of the table or index whose root page is bad; at() throws on an
    // empty list instead of reading past it.
    EXPECT_EQ(refused->damage->values.at(0), name) << *detail;
    auto write = db::with_library_mut(db, kUuid, [](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY(c.execute_batch("UPDATE lib.files SET rating = 3"));
      return {};
    });
    EXPECT_FALSE(write);
    // The rest of the data folder is not held against the damage.
    EXPECT_NO_THROW(testing::core_exec(db, "INSERT INTO app_config (key, value) VALUES ('k', 'v')"));
    // The close comes before the comparison because a checkpoint at closing is one more way the
    // file could be written.
    close_databases(db);
    EXPECT_EQ(bytes_of(meta), before);
  }
}

// Which page is bad decides whether the start succeeds, and both outcomes are accepted. A refused
// start must name core.db; one that succeeds must already have recorded the damage and must then
// refuse writes to core.db, even to tables whose own pages are whole.
TEST_F(DamagedPage, EveryTableAndIndexOfCoreZeroedRefusesEveryWriteToCoreNamingItAlone) {
  copy_template(folder("probe"));
  const auto names = orvane::testing::btree_names(folder("probe") / "core.db");
  ASSERT_GE(names.size(), 30u);
  int n = 0;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const fs::path dir = folder("core" + std::to_string(n++));
    copy_template(dir);
    const fs::path core = dir / "core.db";
    orvane::testing::zero_root_page(core, name);
    const std::string before = bytes_of(core);
    // open_databases is called directly because its error is one of the expected results here and
    // has to be looked at.
    auto db = open_databases(dir, false);
    if (!db) {
      // Only a start that cannot read what it must stops, naming core.db.
      EXPECT_EQ(named_file(db.error()), "core.db") << db.error().display();
      EXPECT_EQ(bytes_of(core), before);
      continue;
    }
    // Asked before the test runs a statement of its own, so the record can only come from the
    // opening.
    ASSERT_TRUE(recorded_damage(core)) << "found when it opened";
    auto core_write = db::with_core_mut(*db, [](Connection& c) { return c.execute_batch("DELETE FROM app_config"); });
    ASSERT_FALSE(core_write);
    EXPECT_TRUE(is_damage(core_write.error()));
    // The core wrapper passes on the closure's own error, here the one from execute_batch, so it
    // is wrapped in a DbError to be read like the others.
    EXPECT_EQ(named_file(DbError(core_write.error())), "core.db") << core_write.error().display();
    // The library's connection has core.db as its main database: a write
    // there is refused too, one to the catalogue is not.
    auto through_library = db::with_library_mut(*db, kUuid, [](Connection& c) -> Result<void, DbError> {
      // Setting a column to itself changes no value but is still a write to SQLite, and the main.
      // prefix aims it at core.db instead of the attached catalogue.
      ORVANE_TRY(c.execute_batch("UPDATE main.tags SET name = name"));
      return {};
    });
    // Three outcomes: success is a failure of the test, an error that blames the catalogue is let
    // through, and any other error must name core.db.
    if (through_library) {
      ADD_FAILURE() << "written into core.db";
    } else if (!damaged_catalogue_detail(through_library.error())) {
      EXPECT_EQ(named_file(through_library.error()), "core.db") << through_library.error().display();
    }
    close_databases(*db);
    EXPECT_EQ(bytes_of(core), before);
  }
}

// The damage sits where opening does not look. It goes unnoticed until a scan meets it, is then
// recorded with its table or index and page, refuses later writes, and is forgotten once a whole
// file is back in its place.
TEST_F(DamagedPage, APageFoundDamagedLaterIsTracedToItsFileAndTheLibraryIsMarkedAsTheStartMarksIt) {
  const fs::path dir = folder("late");
  {
    auto db = testing::open_test_db(dir);
    testing::add_library(db, 1, kUuid, "Lib");
    // One transaction around the 3000 inserts, so SQLite commits once instead of once per row. The
    // rows fill enough pages for the table to have leaves apart from its root.
    std::string rows = "BEGIN;";
    for (int i = 1; i <= 3000; ++i)
      rows += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) VALUES (" +
              std::to_string(i) + ", 'a/f" + std::to_string(i) + ".wav', 'f" + std::to_string(i) + ".wav', 'wav', 1, 0, 0);";
    testing::lib_exec(db, kUuid, rows + "COMMIT;");
    close_databases(db);
  }
  // A leaf of the files table, which no opening reads: the last page of the file.
  const fs::path meta = dir / "libs" / kUuid / "meta.db";
  // The healthy copy serves twice: it tells which table or index owns the page that is zeroed
  // next, and it is the file put back at the end.
  fs::copy_file(meta, folder("whole.db"));
  {
    const auto size = fs::file_size(meta);
    std::fstream f(meta, std::ios::in | std::ios::out | std::ios::binary);
    // With pages of 4096 bytes this is the start of the last one: a file of 409,600 bytes is
    // zeroed from 405,504 to its end, which is page 100.
    f.seekp(static_cast<std::streamoff>(size - 4096));
    const std::string zeros(4096, '\0');
    f.write(zeros.data(), 4096);
  }
  const std::string before = bytes_of(meta);
  auto db = testing::open_test_db(dir);
  auto healthy = db::with_library(db, kUuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    // A lookup of one row reads only the pages on the way to it, so it does not come near the end
    // of the file.
    ORVANE_TRY_ASSIGN(auto id, c.query_i64("SELECT id FROM lib.files WHERE id = 1"));
    return id;
  });
  ASSERT_TRUE(healthy) << "a read that meets no bad page answers: " << healthy.error().display();
  auto all = db::with_library(db, kUuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    // length(relative_path) needs the value from every row. A COUNT(*) could be answered from a
    // smaller index and miss the bad page.
    ORVANE_TRY_ASSIGN(auto sum, c.query_i64("SELECT SUM(length(relative_path)) FROM lib.files"));
    return sum;
  });
  ASSERT_FALSE(all);
  EXPECT_EQ(named_file(all.error()), "libs/" + kUuid + "/meta.db") << all.error().display();
  // Named as the page it is, with the table or index that holds it, as a first page is.
  const std::string last_page = std::to_string(fs::file_size(meta) / 4096);
  auto whole = Connection::open(folder("whole.db"), OpenFlags::kNoCreate);
  ASSERT_TRUE(whole);
  // dbstat lists each page of a file with the table or index it belongs to. The copy has the same
  // layout as the damaged file, so the same number finds the same page.
  auto holder = whole->prepare("SELECT name FROM dbstat WHERE pageno = " + last_page);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->step().value_or(false));
  const auto kept = recorded_damage(meta);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->kind, DamageKind::PageDamaged) << damage_in_english(*kept);
  // The values are the name first, then the page number as decimal text.
  EXPECT_EQ(kept->values, (std::vector<std::string>{holder->get_text(0).value_or("?"), last_page}));
  EXPECT_EQ(damage_in_english(*kept).find('\n'), std::string::npos);
  // Row 1 could be read a moment ago and its page is still whole, so it is the recorded damage
  // that refuses this write.
  auto after = db::with_library_mut(db, kUuid, [](Connection& c) -> Result<void, DbError> {
    ORVANE_TRY(c.execute_batch("UPDATE lib.files SET rating = 2 WHERE id = 1"));
    return {};
  });
  ASSERT_FALSE(after);
  EXPECT_TRUE(damaged_catalogue_detail(after.error())) << after.error().display();
  // -1 stands for an error; no count is negative, so a failed query cannot pass as the expected 1.
  EXPECT_EQ(db::with_core(db, [](Connection& c) { return c.query_i64("SELECT COUNT(*) FROM libraries"); }).value_or(-1), 1)
      << "core.db is not blamed";
  EXPECT_EQ(bytes_of(meta), before);

  // The file put back from a copy is the library's again, in the same run.
  fs::remove(meta);
  fs::copy_file(folder("whole.db"), meta);
  // Asked through the same handle: the record of damage must not outlive the file it was made for.
  auto back = db::with_library(db, kUuid, [](Connection& c) -> Result<std::int64_t, DbError> {
    ORVANE_TRY_ASSIGN(auto n, c.query_i64("SELECT COUNT(*) FROM lib.files"));
    return n;
  });
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(*back, 3000);
  close_databases(db);
}

// A catalogue cut short or written over in place while the program has it
// open, between two uses or during one (a read, a write, a held change): the
// next read, write or held change finds it damaged (never a signal that ends
// the program), and the file is not written, not even at the end.
TEST_F(DamagedPage, ACatalogueCutShortOrWrittenOverUnderAnOpenConnectionIsRefusedAsDamagedAndNeverWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> spoil;
  };
  // Builds a spoiler for a given place and length. The inner lambda copies both numbers because it
  // runs long after this call has returned.
  const auto written_over = [](std::streamoff at, std::size_t bytes) {
    return [at, bytes](const fs::path& file) {
      std::string noise(bytes, '\0');
      // Noise that is the same in each run: for i = 1, 2654435761 >> 13 is 324027, whose low byte
      // is 187.
      for (std::size_t i = 0; i < bytes; ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
      std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(at);
      f.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    };
  };
  const Case cases[] = {
      {"cut to four pages", [](const fs::path& f) { fs::resize_file(f, 16384); }},
      {"cut to nothing", [](const fs::path& f) { fs::resize_file(f, 0); }},
      {"written over from its start", written_over(0, 65536)},
      {"written over past its header", written_over(4096, 65536)},
  };
  using Spoil = std::function<void()>;
  // Each use receives the spoiling as a function and calls it at its own moment, so every kind of
  // damage can be tried at every moment.
  struct During {
    const char* name;
    std::function<Result<void, DbError>(Db&, const Spoil&)> use;
  };
  const During durings[] = {
      {"between two uses", [](Db&, const Spoil& spoil) -> Result<void, DbError> {
         spoil();
         return {};
       }},
      {"during a read", [](Db& db, const Spoil& spoil) {
         return db::with_library(db, kUuid, [&](Connection& c) -> Result<void, DbError> {
           // The query comes first so that the connection has already read from the file when it
           // is spoiled, still inside the wrapper's call.
           ORVANE_TRY(c.query_i64("SELECT COUNT(*) FROM lib.files"));
           spoil();
           return {};
         });
       }},
      {"during a write", [](Db& db, const Spoil& spoil) {
         return db::with_library_mut(db, kUuid, [&](Connection& c) -> Result<void, DbError> {
           spoil();
           ORVANE_TRY(c.execute_batch("UPDATE lib.files SET rating = 2 WHERE id = 2"));
           return {};
         });
       }},
      {"during a held change", [](Db& db, const Spoil& spoil) -> Result<void, DbError> {
         ORVANE_TRY(with_catalogue_writes(db, {kUuid}, [&](std::vector<HeldCatalogue>& held) -> Result<void, DbError> {
           spoil();
           for (auto& h : held) ORVANE_TRY(h.connection->execute_batch("UPDATE lib.files SET rating = 2 WHERE id = 3"));
           return {};
         }));
         // The result of the held change is dropped here; an error in it has already been returned
         // by the macro.
         return {};
       }},
  };
  // Four moments times four kinds of damage give 16 rounds, in the folders cut0 to cut15.
  int n = 0;
  for (const auto& during : durings)
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + during.name);
    const fs::path dir = folder("cut" + std::to_string(n++));
    {
      auto db = testing::open_test_db(dir);
      testing::add_library(db, 1, kUuid, "Lib");
      std::string rows = "BEGIN;";
      for (int i = 1; i <= 3000; ++i)
        rows += "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
                "VALUES (" + std::to_string(i) + ", 'a/f" + std::to_string(i) + ".wav', 'f" + std::to_string(i) +
                ".wav', 'wav', 1, 0, 0);";
      testing::lib_exec(db, kUuid, rows + "COMMIT;");
      // Closed before the second opening, so the rows lie in meta.db and the spoiling hits them
      // there and not a log beside them.
      close_databases(db);
    }
    const fs::path meta = dir / "libs" / kUuid / "meta.db";
    auto db = testing::open_test_db(dir);
    auto count = [&] {
      return db::with_library(db, kUuid, [](Connection& c) -> Result<std::int64_t, DbError> {
        ORVANE_TRY_ASSIGN(auto sum, c.query_i64("SELECT SUM(length(relative_path)) FROM lib.files"));
        return sum;
      });
    };
    ASSERT_TRUE(count()) << "read whole once, so its pages are in SQLite's cache";
    (void)during.use(db, [&] { c.spoil(meta); });  // it may meet the damage itself
    // Taken after the use, since the spoiling itself changes the file. From here on neither the
    // read, the two writes nor the close may alter a byte.
    const std::string before = bytes_of(meta);

    auto read = count();
    // Pages kept in a cache from the earlier count could still give the right sum, and that answer
    // would be wrong here.
    ASSERT_FALSE(read) << "read as if whole";
    EXPECT_TRUE(damaged_catalogue_detail(read.error())) << read.error().display();
    auto write = db::with_library_mut(db, kUuid, [](Connection& c) -> Result<void, DbError> {
      ORVANE_TRY(c.execute_batch("UPDATE lib.files SET rating = 3 WHERE id = 1"));
      return {};
    });
    ASSERT_FALSE(write);
    EXPECT_TRUE(damaged_catalogue_detail(write.error())) << write.error().display();
    auto held = with_catalogue_writes(db, {kUuid}, [](std::vector<HeldCatalogue>& catalogues) -> Result<void, DbError> {
      for (auto& h : catalogues) ORVANE_TRY(h.connection->execute_batch("UPDATE lib.files SET rating = 4"));
      return {};
    });
    // A damaged catalogue does not fail the change as a whole: the call succeeds and returns one
    // entry for it, with the reason as the second part of the pair.
    ASSERT_TRUE(held) << held.error().display();
    ASSERT_EQ(held->size(), 1u) << "the damaged catalogue is left out of the change";
    EXPECT_TRUE(is_damaged_catalogue_text(held->front().second)) << held->front().second;
    close_databases(db);
    EXPECT_EQ(bytes_of(meta), before) << "written into the damaged catalogue";
  }
}

}  // namespace
}  // namespace orvane::infra::database
