// Import of a collection file at the node limit: 100,000 same-name
// collections side by side (what a hostile file can hold), each matched to a
// library file, timed with peak memory against the peer in the same run: the
// same rows written by plain prepared INSERTs in one transaction.
//   bench_collection_import                    100,000 collections, 1 member each
//   bench_collection_import --collections=N --members=M --overwrite
// It also prints an import refused because nothing of a file at the legal
// limits (100,000 collections x 20 members) matches: its peak and what the
// process keeps of it after it ended.
#include "domain_transfer/collection_import.h"
#include "ovcol_fixture.h"
#include "test_support/temp_dir.h"

using namespace orvane;
using namespace orvane::bench::ovcol;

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
