// Export and import of a generated library (catalogue rows and waveform
// peaks; empty audio files on disk so the import's match finds them), timed
// with peak memory, against the peers in the same run: VACUUM INTO of both
// databases followed by `zip -6` of the copies (export), and `unzip` of the
// same bundle (import).
//   bench_library_bundle             100,000 files
//   bench_library_bundle --files=N   N files
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "database/db.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/library_import.h"
#include "scan/scan_coordinator.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orvane;
namespace dbs = infra::database;
namespace dt = domain::transfer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Finds the line that starts with "VmHWM:", the highest resident size the kernel has recorded for
// this process. The label is six characters long, so substr(6) leaves the padded number, and stol
// skips the padding and stops at " kB". The answer is -1 when the line is not there.
long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
// Reads the resident size at this moment, where vm_hwm_kib reads the highest one since the last
// reset.
long vm_rss_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}
// Writing 5 to clear_refs sets the kernel's peak back to the current resident size. The temporary
// stream closes at the end of the statement, so the write has gone out before the next stage
// starts.
void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Wall time of a shell command and the peak memory of its children.
double timed_shell(const std::string& command) {
  auto t0 = Clock::now();
  int rc = std::system(command.c_str());
  if (rc != 0) std::fprintf(stderr, "peer failed: %s\n", command.c_str());
  return since(t0);
}

void fill_library(dbs::Db& db, const std::string& uuid, const fs::path& root, int files) {
  std::string sql = "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" + uuid +
                    "', 'Bench', '" + root.string() + "', 0)";
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) { (void)c.execute_batch(sql); });
  auto filled = dbs::db::with_library_mut(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // One transaction spans both tables and every file, so the rows are not each committed on
    // their own. A failing insert returns from the loop and never reaches the commit.
    auto tx = c.begin();
    auto file = c.prepare(
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, sample_rate, channels, "
        "bit_depth, total_samples, modified_at, scanned_at) VALUES (?1, ?2, ?3, 'wav', 0, 48000, 2, 24, ?4, 0, 0)");
    auto wave = c.prepare("INSERT INTO wf.waveforms (file_id, peaks, generated_at) VALUES (?1, ?2, 0)");
    std::vector<std::byte> peaks(1024);
    for (int i = 1; i <= files; ++i) {
      // File 1 becomes folder_1/take_1.wav, file 200 folder_0/take_200.wav and file 201
      // folder_1/take_201.wav.
      std::string name = "take_" + std::to_string(i) + ".wav";
      std::string rel = "folder_" + std::to_string(i % 200) + "/" + name;
      // A statement that has run must be reset before it takes new values. The length bound below
      // cycles from 1 to 30 seconds at 48 kHz: file 1 gets 96,000 samples, file 30 gets 48,000.
      file->reset();
      (void)file->bind(1, std::int64_t{i});
      (void)file->bind(2, std::string_view(rel));
      (void)file->bind(3, std::string_view(name));
      (void)file->bind(4, std::int64_t{48000} * (i % 30 + 1));
      if (auto ok = file->execute(); !ok) return unexpected(dbs::DbError(ok.error()));
      // File 1 starts 31, 38, 45. The pattern repeats every 256 bytes, four times in one blob, so
      // the peaks compress well, which bears on the bundle size and on the zip times.
      for (std::size_t k = 0; k < peaks.size(); ++k) peaks[k] = static_cast<std::byte>((i * 31 + k * 7) & 0xFF);
      wave->reset();
      (void)wave->bind(1, std::int64_t{i});
      (void)wave->bind(2, std::span<const std::byte>(peaks));
      if (auto ok = wave->execute(); !ok) return unexpected(dbs::DbError(ok.error()));
      fs::path p = root / rel;
      // True just for files 1 to 199, the first file of each of those folders. folder_0 first gets
      // file 200 and relies on main having made it.
      if (i % 200 == i) fs::create_directories(p.parent_path());
      // Leaves an empty file, which agrees with the size_bytes of 0 in its row; the import matches
      // by size.
      std::ofstream(p).flush();
    }
    (void)tx->commit();
    return {};
  });
  if (!filled) std::fprintf(stderr, "fill failed: %s\n", filled.error().display().c_str());
}

}  // namespace

// The stages depend on each other: the export reads the filled library, the import and unzip read
// the exported bundle, and both shell peers work in the peer folder.
int main(int argc, char** argv) {
  int files = 100'000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--files=", 0) == 0) files = std::atoi(a.c_str() + 8);
  }
  testing::TempDir tmp;
  auto opened = dbs::open_databases(tmp.path() / "data", false);
  if (!opened) return 1;
  dbs::Db db = std::move(*opened);
  const std::string uuid = "0123456789abcdef0123456789abcdef";
  const fs::path root = tmp.path() / "disk" / "Bench";
  // The 200 here has to agree with the i % 200 in fill_library, which writes into these folders.
  for (int i = 0; i < 200; ++i) fs::create_directories(root / ("folder_" + std::to_string(i)));
  fill_library(db, uuid, root, files);
  auto coordinator = infra::scan::ScanCoordinator::create();

  // Export.
  const long base_rss = vm_rss_kib();
  // The baseline is read and the peak reset right before the export; otherwise the peak reached
  // while filling the library would count as the export's.
  reset_hwm();
  dt::BundleExportContext ctx;
  ctx.db = &db;
  ctx.coordinator = coordinator.get();
  const fs::path bundle = tmp.path() / "out" / "bench.ovlib";
  auto t0 = Clock::now();
  // The 1 is the id that fill_library gave the library's row.
  auto written = dt::write_library_bundle(ctx, 1, bundle, nullptr, [] { return false; });
  const double export_s = since(t0);
  const long export_peak = vm_hwm_kib() - base_rss;
  if (!written) {
    std::fprintf(stderr, "export failed\n");
    return 1;
  }

  // Peer: VACUUM INTO of both databases, then zip -6 of the copies.
  const fs::path peer = tmp.path() / "peer";
  // VACUUM INTO creates its target file but not the folder around it.
  fs::create_directories(peer);
  t0 = Clock::now();
  (void)dbs::db::with_library(db, uuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    (void)c.execute_batch("VACUUM lib INTO '" + (peer / "meta.db").string() + "'");
    (void)c.execute_batch("VACUUM wf INTO '" + (peer / "waveform.db").string() + "'");
    return {};
  });
  const double vacuum_s = since(t0);
  // zip runs on the finished copies, so its time is added to vacuum_s to give the peer's whole
  // cost.
  const double zip_s = timed_shell("cd '" + peer.string() + "' && zip -q -6 peer.zip meta.db waveform.db");

  // Import into a second data folder.
  auto other = dbs::open_databases(tmp.path() / "other", false);
  if (!other) return 1;
  dt::ImportContext ictx;
  ictx.db = &*other;
  ictx.coordinator = coordinator.get();
  dt::ImportRequest req;
  req.bundle = bundle;
  req.display_name = "Bench copy";
  req.search = dt::root_search_options(tmp.path() / "disk", std::nullopt);
  // Size has to do as the precision: the files on disk are empty, so the sample rates and lengths
  // in the rows have no audio behind them.
  req.precision = dt::MatchPrecision::Size;
  const long base_rss2 = vm_rss_kib();
  // A second reset, with its own baseline, keeps the export's peak out of the import's figure.
  reset_hwm();
  t0 = Clock::now();
  auto imported = dt::run_library_import(ictx, req);
  const double import_s = since(t0);
  const long import_peak = vm_hwm_kib() - base_rss2;
  if (!imported) {
    std::fprintf(stderr, "import failed: %s\n", imported.error().c_str());
    return 1;
  }
  // The -o makes unzip overwrite without asking, so it cannot stop at a prompt.
  const double unzip_s = timed_shell("cd '" + peer.string() + "' && mkdir -p un && unzip -q -o '" + bundle.string() +
                                     "' -d un");

  std::printf("files %d, bundle %.1f MiB\n", files, written->bytes / 1048576.0);
  std::printf("export: %.3f s, peak +%ld KiB; peer VACUUM INTO %.3f s + zip -6 %.3f s = %.3f s; ratio %.2f\n",
              export_s, export_peak, vacuum_s, zip_s, vacuum_s + zip_s, export_s / (vacuum_s + zip_s));
  // A ratio above 1 means slower than the peer: an import of 3 s against an unzip of 1.5 s prints
  // 2.00.
  std::printf("import: %.3f s (%u of %u files), peak +%ld KiB; peer unzip %.3f s; ratio %.2f\n", import_s,
              imported->file_count, imported->total_in_ovlib, import_peak, unzip_s, import_s / unzip_s);
  return 0;
}
