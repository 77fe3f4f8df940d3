// Import of a collection file at the node limit: 100,000 same-name
// collections side by side (what a hostile file can hold), each matched to a
// library file, timed with peak memory against the peer in the same run: the
// same rows written by plain prepared INSERTs in one transaction.
//   bench_collection_import                    100,000 collections, 1 member each
//   bench_collection_import --collections=N --members=M --overwrite
// It also prints an import refused because nothing of a file at the legal
// limits (100,000 collections x 20 members) matches: its peak and what the
// process keeps of it after it ended.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "database/db.h"
#include "domain_transfer/collection_import.h"
#include "domain_transfer/zip_archive.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orvane;
namespace dbs = infra::database;
namespace dt = domain::transfer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A "<field>: <n> kB" line of /proc/self/status.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}
long vm_hwm_kib() { return status_kib("VmHWM"); }
long vm_rss_kib() { return status_kib("VmRSS"); }
void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }
double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr int kFiles = 1000;
const std::string kUuid = "00000000000000000000000000000001";

std::unique_ptr<dbs::Db> open_folder(const fs::path& dir) {
  auto opened = dbs::open_databases(dir, false);
  if (!opened) {
    std::fprintf(stderr, "open failed: %s\n", opened.error().display().c_str());
    std::exit(1);
  }
  auto db = std::make_unique<dbs::Db>(std::move(*opened));
  dbs::db::with_core_mut(*db, [&](dbs::Connection& c) {
    (void)c.execute_batch(
        "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" +
        kUuid + "', 'Bench', '/bench/Sounds', 0)");
  });
  auto filled =
      dbs::db::with_library_mut(*db, kUuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
        auto tx = c.begin();
        auto file = c.prepare(
            "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, "
            "modified_at, scanned_at) "
            "VALUES (?1, ?2, ?3, 'wav', 100, 0, 0)");
        for (int i = 1; i <= kFiles; ++i) {
          std::string name = "take_" + std::to_string(i) + ".wav";
          file->reset();
          (void)file->bind(1, std::int64_t{i});
          (void)file->bind(2, std::string_view("f/" + name));
          (void)file->bind(3, std::string_view(name));
          if (auto ok = file->execute(); !ok) return unexpected(dbs::DbError(ok.error()));
        }
        (void)tx->commit();
        return {};
      });
  if (!filled) std::fprintf(stderr, "fill failed: %s\n", filled.error().display().c_str());
  return db;
}

// Written in the records' compact array form, as a file at the member limit
// has to be to stay within the size bound; members are named `prefix`N.wav.
bool write_ovcol(const fs::path& file, int collections, int members, const std::string& prefix) {
  std::string json = "{\"folders\":[],\"collections\":[";
  for (int i = 0; i < collections; ++i) {
    if (i > 0) json += ',';
    json += "[\"u" + std::to_string(i) + "\",\"Same\",null,0,null,null,[";
    for (int m = 0; m < members; ++m) {
      if (m > 0) json += ',';
      const std::string name = prefix + std::to_string((i + m) % kFiles + 1) + ".wav";
      json += "[" + std::to_string(m) + ",\"" + name + "\",100,null,null,null,null,\"f/" + name + "\"]";
    }
    json += "]]";
  }
  json += "]}";
  std::vector<dt::ZipEntryInput> entries{
      {"manifest.json", *dt::serialize_col_manifest({}), std::nullopt},
      {"collections.json", std::move(json), std::nullopt}};
  std::uint64_t processed = 0;
  return static_cast<bool>(dt::write_zip_archive(file, entries, false, processed, nullptr, nullptr));
}

}  // namespace

int main(int argc, char** argv) {
  int collections = 100'000;
  int members = 1;
  bool overwrite = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--collections=", 0) == 0) collections = std::atoi(a.c_str() + 14);
    if (a.rfind("--members=", 0) == 0) members = std::atoi(a.c_str() + 10);
    if (a == "--overwrite") overwrite = true;
  }
  orvane::testing::TempDir tmp;
  const fs::path file = tmp.path() / "bench.ovcol";
  if (!write_ovcol(file, collections, members, "take_")) return 1;
  // At the legal limits, and matching nothing: the import is refused.
  const fs::path unmatched = tmp.path() / "unmatched.ovcol";
  if (!write_ovcol(unmatched, 100'000, 20, "elsewhere_")) return 1;

  auto db = open_folder(tmp.path() / "import");

  // The import dialog's preview first, as the window asks for it: what it
  // takes beyond the process it runs in, and what it leaves behind.
  const long before_kib = vm_rss_kib();
  reset_hwm();
  auto t0 = Clock::now();
  auto preview = dt::run_collection_match(*db, file, dt::MatchPrecision::Size, nullptr);
  const double preview_s = since(t0);
  const long preview_peak_kib = vm_hwm_kib();
  if (!preview) {
    std::fprintf(stderr, "preview failed: %s\n", preview.error().display().c_str());
    return 1;
  }
  const std::size_t shown = preview->preview.nodes.size();
  preview = {};
  const long after_kib = vm_rss_kib();

  reset_hwm();
  t0 = Clock::now();
  dt::CollectionImportEnv env;
  env.db = db.get();
  dt::CollectionImportRequest request;
  request.ovcol = file;
  request.options.overwrite = overwrite;
  auto counts = dt::run_collection_import(env, request);
  const double import_s = since(t0);
  const long import_kib = vm_hwm_kib();
  if (!counts) {
    std::fprintf(stderr, "import failed: %s\n", counts.error().display().c_str());
    return 1;
  }

  // Refused because nothing matches: what it takes, and what it leaves once
  // it has ended (the window stays open long after).
  const long refused_before_kib = vm_rss_kib();
  reset_hwm();
  t0 = Clock::now();
  dt::CollectionImportRequest refused_request;
  refused_request.ovcol = unmatched;
  auto refused = dt::run_collection_import(env, refused_request);
  const double refused_s = since(t0);
  const long refused_peak_kib = vm_hwm_kib();
  if (refused || refused.error().display() != dt::kNothingImportableText) {
    std::fprintf(stderr, "the unmatched import was not refused as nothing importable\n");
    return 1;
  }
  refused = {};
  const long refused_after_kib = vm_rss_kib();

  // The peer: the same number of collections and members, plain INSERTs.
  auto peer_db = open_folder(tmp.path() / "peer");
  t0 = Clock::now();
  dbs::db::with_core_mut(*peer_db, [&](dbs::Connection& c) {
    auto tx = c.begin();
    auto list = c.prepare(
        "INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) VALUES (?1, "
        "'collection', ?2, ?3, 0, 0)");
    auto item = c.prepare(
        "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) VALUES (?1, 1, "
        "?2, ?3, 0)");
    for (int i = 0; i < collections; ++i) {
      list->reset();
      (void)list->bind(1, std::string_view("u" + std::to_string(i)));
      (void)list->bind(2, std::string_view("Same (" + std::to_string(i) + ")"));
      (void)list->bind(3, std::int64_t{i});
      (void)list->execute();
      const std::int64_t id = c.last_insert_rowid();
      for (int m = 0; m < members; ++m) {
        item->reset();
        (void)item->bind(1, id);
        (void)item->bind(2, std::int64_t{(i + m) % kFiles + 1});
        (void)item->bind(3, std::int64_t{m});
        (void)item->execute();
      }
    }
    (void)tx->commit();
  });
  const double peer_s = since(t0);

  std::printf("collection import: %d collections x %d members%s, %u written\n", collections,
              members, overwrite ? " (overwrite)" : "",
              counts->collection_count + counts->overwritten_collection_count);
  std::printf("  preview (read twice, match)  %.2f s  %zu nodes shown, peak %+ld MiB over the %ld MiB before, "
              "%+ld MiB kept after\n",
              preview_s, shown, (preview_peak_kib - before_kib) / 1024, before_kib / 1024,
              (after_kib - before_kib) / 1024);
  std::printf("  import (read, match, write)  %.2f s  peak %ld MiB\n", import_s, import_kib / 1024);
  std::printf("  refused, nothing matches     %.2f s  100000 x 20, peak %+ld MiB over the %ld MiB before, "
              "%+ld MiB kept after (target: at most +64 MiB)\n",
              refused_s, (refused_peak_kib - refused_before_kib) / 1024, refused_before_kib / 1024,
              (refused_after_kib - refused_before_kib) / 1024);
  std::printf("  peer (plain INSERTs)         %.2f s\n", peer_s);
  std::printf("  ratio                        %.1fx\n", peer_s > 0 ? import_s / peer_s : 0.0);
  return 0;
}
