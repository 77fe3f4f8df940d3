// A first scan's load of new files: every file and metadata row stored
// whatever the batch sizes, and a library whose secondary indexes were built
// after the load (or after a load that stopped) ends with the schema a new
// library has.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "audio_core/probe.h"
#include "database/bulk_load.h"
#include "scan/file_pass.h"
#include "scan/ucs_fields.h"
#include "scan_fixture.h"

namespace orvane::infra::scan {
namespace {

using database::Connection;
using database::DbError;
using testing::ScanFixture;
namespace dbw = database::db;

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff), static_cast<char>((v >> 16) & 0xff),
          static_cast<char>((v >> 24) & 0xff)};
}

// A small WAV with the first `fields` of eight INFO fields, texts unique to `n`.
std::string tagged_wav(std::size_t n, std::size_t fields) {
  static const char* const kIds[] = {"INAM", "IART", "IPRD", "ICMT", "ICOP", "ISFT", "ICRD", "IGNR"};
  std::string info = "INFO";
  for (std::size_t f = 0; f < fields && f < std::size(kIds); ++f) {
    std::string text = std::string(kIds[f]) + " of file " + std::to_string(n) + std::string(n % 7, '+');
    text += '\0';
    if (text.size() % 2) text += '\0';
    info += kIds[f] + le32(static_cast<std::uint32_t>(text.size())) + text;
  }
  std::string wav = orvane::testing::wav_bytes(16 + static_cast<std::uint32_t>(n % 5));
  wav += "LIST" + le32(static_cast<std::uint32_t>(info.size())) + info;
  return wav.replace(4, 4, le32(static_cast<std::uint32_t>(wav.size() - 8)));
}

using MetaRows = std::map<std::string, std::map<std::string, std::string>>;  // path -> key -> value
// type, name, table and statement of every schema object of a library
using Schema = std::vector<std::tuple<std::string, std::string, std::string, std::string>>;

struct FirstScanLoad : ScanFixture {
  // Writes `count` tagged files, each with count-dependent field numbers.
  void write_tagged(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      orvane::testing::write_text(root / ("d" + std::to_string(i % 13)) / ("f" + std::to_string(i) + ".wav"),
                                  tagged_wav(i, (i * 5) % 9));
    }
  }
  // What each file's own parse says its metadata rows are, UCS fields included.
  MetaRows expected() {
    MetaRows out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (!e.is_regular_file()) continue;
      auto info = audio_core::parse_audio_file(e.path());
      EXPECT_TRUE(info.has_value()) << e.path();
      const std::string rel = e.path().lexically_relative(root).generic_string();
      auto& rows = out[rel];
      if (!info) continue;
      UcsSourceInfo source{info->format_type, std::nullopt, std::nullopt};
      if (info->metadata) {
        source.meta_description = info->metadata->description;
        source.meta_comment = info->metadata->comment;
      }
      const UcsFields ucs = derive_ucs_fields(e.path(), rel, source, embedded_ucs_lookup());
      for (auto& [k, v] : build_file_update(*info, ucs).rows) rows[k] = v;
    }
    return out;
  }
  MetaRows stored() {
    auto r = dbw::with_library(*db, uuid, [](Connection& c) -> Result<MetaRows, DbError> {
      MetaRows out;
      auto files = c.prepare("SELECT relative_path FROM lib.files");
      if (!files) return unexpected(DbError(files.error()));
      while (*files->step()) out[*files->get_text(0)];
      auto st = c.prepare(
          "SELECT f.relative_path, m.key, m.value FROM lib.file_metadata m JOIN lib.files f ON f.id = m.file_id");
      if (!st) return unexpected(DbError(st.error()));
      while (*st->step()) out[*st->get_text(0)][*st->get_text(1)] = *st->get_text(2);
      return out;
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  Schema schema(const std::string& of) {
    auto r = dbw::with_library(*db, of, [](Connection& c) -> Result<Schema, DbError> {
      Schema out;
      auto st = c.prepare("SELECT type, name, tbl_name, COALESCE(sql, '') FROM lib.sqlite_master ORDER BY name");
      if (!st) return unexpected(DbError(st.error()));
      while (*st->step()) out.emplace_back(*st->get_text(0), *st->get_text(1), *st->get_text(2), *st->get_text(3));
      return out;
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  // The schema of a library that never held a file.
  Schema fresh_schema() {
    const std::string other = "0000000000000000000000000000000b";
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (2, '" + other +
         "', 'Empty', '" + (tmp / "empty").string() + "', 0)");
    auto created = dbw::with_library_mut(*db, other, [](Connection&) -> Result<void, DbError> { return {}; });
    if (!created) throw std::runtime_error(created.error().display());
    return schema(other);
  }
  std::string integrity() {
    auto r = dbw::with_library(*db, uuid, [](Connection& c) -> Result<std::string, DbError> {
      auto st = c.prepare("PRAGMA lib.integrity_check");
      if (!st) return unexpected(DbError(st.error()));
      if (!*st->step()) return std::string();
      return *st->get_text(0);
    });
    return r ? *r : r.error().display();
  }
};

// Around the sizes where a batch fills many-row statements exactly, and past.
class FirstScanSizes : public FirstScanLoad, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FirstScanSizes, StoresEveryFileAndEveryMetadataRow) {
  write_tagged(GetParam());
  auto want = expected();
  auto done = scan();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->added, GetParam());
  done->gate.reset();
  EXPECT_EQ(stored(), want);
  EXPECT_EQ(lib_i64("SELECT COUNT(DISTINCT id) FROM lib.files"), static_cast<std::int64_t>(GetParam()));
  EXPECT_EQ(lib_i64("SELECT MAX(id) FROM lib.files"), static_cast<std::int64_t>(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(BatchEdges, FirstScanSizes, ::testing::Values(1, 31, 32, 33, 100, 300));

TEST_F(FirstScanLoad, LargeFirstScanEndsWithTheSchemaOfANewLibrary) {
  const auto want_schema = fresh_schema();
  write_tagged(4200);  // enough for the load to build its indexes afterwards
  auto done = scan();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->added, 4200u);
  done->gate.reset();
  EXPECT_EQ(schema(uuid), want_schema);
  EXPECT_EQ(integrity(), "ok");
  EXPECT_EQ(stored(), expected());
  // The indexes serve their queries again.
  EXPECT_EQ(lib_i64("SELECT COUNT(*) FROM lib.file_metadata INDEXED BY idx_file_metadata_key WHERE key = 'title'"),
            lib_i64("SELECT COUNT(*) FROM lib.file_metadata NOT INDEXED WHERE key = 'title'"));
}

TEST_F(FirstScanLoad, CancelledLoadKeepsItsRowsAndRebuildsTheIndexes) {
  const auto want_schema = fresh_schema();
  write_tagged(4200);
  bool stored_some = false;
  ScanOptions options;
  options.add_progress = [&](std::uint32_t done, std::uint32_t, const std::string&) { stored_some = done > 0; };
  options.cancelled = [&] { return stored_some; };
  auto done = scan(options);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, LibrarySyncErrorKind::Cancelled);
  const auto kept = lib_i64("SELECT COUNT(*) FROM lib.files");
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, 4200);
  EXPECT_EQ(schema(uuid), want_schema);
  EXPECT_EQ(integrity(), "ok");
}

// The program stopped while a load ran: the library's next opening restores
// the indexes it finds missing.
TEST_F(FirstScanLoad, OpeningALibraryRestoresIndexesALoadLeftDropped) {
  const auto want_schema = fresh_schema();
  write_tagged(40);
  ASSERT_TRUE(scan());
  auto dropped = dbw::with_library_mut_existing(*db, uuid, [](Connection& c) {
    return database::drop_deferred_indexes(c, "lib");
  });
  ASSERT_TRUE(dropped) << dropped.error().display();
  ASSERT_NE(schema(uuid), want_schema);
  database::evict_library_connection(*db, uuid);
  EXPECT_EQ(schema(uuid), want_schema);
  EXPECT_EQ(integrity(), "ok");
}

}  // namespace
}  // namespace orvane::infra::scan
