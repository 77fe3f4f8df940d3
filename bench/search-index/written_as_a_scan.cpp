/*
 * Copies a catalogue into freshly opened databases and rebuilds a live search index from them,
 * timing the two halves apart. Each library passes through in turn: its core row is inserted, its
 * records are gathered in memory, clashing paths are altered, the plain file rows are stored, and
 * then the format values and texts go through the scan's batch writer. The record vector is shared
 * by those steps and is changed along the way, so their order matters. The live index is touched
 * only by the final rebuild, and any earlier failure returns an empty result with the step named
 * on stderr.
 */
#include "written_as_a_scan.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/db.h"
#include "domain_search/catalogue_feeder.h"
#include "scan/file_pass.h"
#include "search_index/builder.h"

namespace orvane::bench {
namespace {

namespace si = search_index;
namespace dbw = infra::database::db;
using infra::database::Connection;
using infra::database::DbError;
using Clock = std::chrono::steady_clock;

// Takes over each record by move, so one library's files sit in memory together. Tag links are
// dropped by the empty override.
class Collect final : public si::LibraryRowSink {
 public:
  std::vector<si::CatalogueFile> files;
  void file(si::CatalogueFile&& record) override { files.push_back(std::move(record)); }
  void file_tag(std::int64_t, std::uint32_t) override {}
};

// Makes a quoted SQL literal for the statement that is built as text instead of with bound values.
// Inner quotes are doubled: Bob's becomes 'Bob''s'.
std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A generated catalogue can give two files one path, which a folder cannot
// hold: the later ones get their id beside the name in the path (never in the
// file name, whose text is searched).
void make_paths_unique(std::vector<si::CatalogueFile>& files) {
  std::unordered_set<std::string> seen;
  for (auto& f : files) {
    // The first file with a path keeps it. If ids 7 and 9 both have a/b.wav, the second becomes
    // a/b.wav~9.
    if (seen.insert(f.relative_path).second) continue;
    f.relative_path += "~" + std::to_string(f.id);
    seen.insert(f.relative_path);
  }
}

// The rows a scan's walk leaves: the file's place and what the folder listing gave.
bool store_rows(infra::database::Db& db, const si::CatalogueLibrary& lib, const std::vector<si::CatalogueFile>& files) {
  // All rows of a library share one transaction, and the commit is reached only when every insert
  // has succeeded.
  auto stored = dbw::with_library_mut(db, lib.uuid, [&](Connection& c) -> Result<void, DbError> {
    auto tx = c.begin();
    auto stmt = c.prepare(
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
        "rating) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)");
    if (!tx || !stmt) return unexpected(DbError::other("prepare failed"));
    for (const auto& f : files) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      stmt->reset();
      (void)stmt->bind(1, f.id);
      (void)stmt->bind(2, std::string_view(f.relative_path));
      (void)stmt->bind(3, std::string_view(f.file_name));
      (void)stmt->bind(4, std::string_view(f.extension));
      (void)stmt->bind(5, f.size_bytes.value_or(0));
      (void)stmt->bind(6, f.modified_at.value_or(0));
      (void)stmt->bind(7, f.rating.value_or(0));
      if (auto done = stmt->execute(); !done) return unexpected(DbError(done.error()));
    }
    if (!tx->commit()) return unexpected(DbError::other("commit failed"));
    return {};
  });
  if (!stored) std::fprintf(stderr, "write as a scan: %s\n", stored.error().display().c_str());
  return static_cast<bool>(stored);
}

// The file pass: each file's format values and its texts as parsed tags.
bool store_texts(infra::database::Db& db, const si::CatalogueLibrary& lib, std::vector<si::CatalogueFile>& files) {
  // The last batch may be short: with batches of 500, 1,200 files go as 0-499, 500-999 and
  // 1000-1199.
  for (std::size_t at = 0; at < files.size(); at += infra::scan::kWriteBatchFiles) {
    const std::size_t end = std::min(files.size(), at + infra::scan::kWriteBatchFiles);
    std::vector<infra::scan::ScanWriteItem> batch;
    batch.reserve(end - at);
    for (std::size_t i = at; i < end; ++i) {
      // The texts are moved out of the record below, so after this pass the vector still has its
      // size but not its titles or descriptions.
      si::CatalogueFile& f = files[i];
      audio_core::AudioFileInfo info;
      info.format_type = "wav";
      info.encoding = "pcm";
      info.sample_rate = static_cast<std::uint32_t>(f.sample_rate.value_or(48000));
      info.bit_depth = static_cast<std::uint16_t>(f.bit_depth.value_or(24));
      info.channels = static_cast<std::uint16_t>(f.channels.value_or(2));
      // Milliseconds become seconds, so 1500 gives 1.5; a missing duration gives 0.
      info.duration = static_cast<double>(f.duration_ms.value_or(0)) / 1000.0;
      audio_core::AudioMetadata meta;
      meta.title = std::move(f.title);
      meta.artist = std::move(f.artist);
      meta.genre = std::move(f.genre);
      info.metadata = std::move(meta);
      infra::scan::ScanWriteItem item;
      item.info = std::move(info);
      // Must be the id the row was inserted under, as it ties these values to that row.
      item.file_id = static_cast<std::uint32_t>(f.id);
      item.ucs.ucs = std::move(f.ucs);
      item.ucs.description = std::move(f.description);
      batch.push_back(std::move(item));
    }
    if (!infra::scan::write_scan_result(db, lib.uuid, 1, batch)) return false;
  }
  return true;
}

}  // namespace

std::optional<ScanWriteFigures> write_and_rebuild_as_a_scan(si::Catalogue& catalogue, si::SearchIndexState& live,
                                                            const std::filesystem::path& dir) {
  ScanWriteFigures figures;
  const auto started = Clock::now();
  // Returns nullopt, which converts to the caller's optional, so reporting and leaving fit in one
  // return.
  auto failed = [](const char* step) {
    std::fprintf(stderr, "write as a scan: %s failed\n", step);
    return std::nullopt;
  };
  auto opened = infra::database::open_databases(dir / "db_v5", true);
  if (!opened) return failed("opening the databases");
  auto db = std::make_shared<infra::database::Db>(std::move(*opened));
  auto libraries = catalogue.libraries();
  if (!libraries) return failed("listing the libraries");
  for (si::CatalogueLibrary lib : *libraries) {
    // The catalogue's own key reads it; the databases take a library's uuid
    // in the program's form.
    const std::string generated_uuid = lib.uuid;
    // Room for 32 hex digits and the terminating null; library 26 gives thirty zeros and then 1a.
    char uuid[33];
    std::snprintf(uuid, sizeof uuid, "%032x", lib.id);
    lib.uuid = uuid;
    const bool registered = dbw::with_core_mut(*db, [&](Connection& c) {
      return static_cast<bool>(c.execute_batch(
          "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" + std::to_string(lib.id) +
          ", " + sql_text(lib.uuid) + ", " + sql_text(lib.display_name) + ", " + sql_text("/data/" + lib.uuid) + ", 0)"));
    });
    if (!registered) return failed("registering a library");
    // One library at a time, as a scan goes: its records are let go before the next.
    Collect read;
    if (!catalogue.read_files(generated_uuid, read)) return failed("reading a library");
    // Has to come before the rows are stored, since that is where the paths are written.
    make_paths_unique(read.files);
    if (!store_rows(*db, lib, read.files)) return failed("storing the rows");
    if (!store_texts(*db, lib, read.files)) return failed("the file pass");
    figures.sounds += read.files.size();
  }
  // This span also covers opening the databases and reading the catalogue.
  figures.write_s = std::chrono::duration<double>(Clock::now() - started).count();
  const auto rebuilding = Clock::now();
  auto feeder = domain::search::make_catalogue_feeder(db);
  if (!si::rebuild_and_swap(*feeder, live)) return failed("the rebuild");
  figures.rebuild_s = std::chrono::duration<double>(Clock::now() - rebuilding).count();
  return figures;
}

}  // namespace orvane::bench
