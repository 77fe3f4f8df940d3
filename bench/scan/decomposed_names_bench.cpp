// Prints what names in decomposed Unicode cost against composed ones, in the
// same process on the same machine: the first full scan of a library (walk,
// synchronisation, per-file pass) and finding a page of 5,000 catalogued files
// on disk (the paths of the window's result rows). Three copies of one tree,
// 20 folders of 1,000 files: names composed (NFC), decomposed (NFD), and
// decomposed in part, letter by letter, in folder and file names alike.
//   bench_decomposed_names            20,000 files per copy
//   bench_decomposed_names --files=N  N files per copy
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fair_gate.h"
#include "base/unicode.h"
#include "database/db.h"
#include "database/paths.h"
#include "scan/library_sync.h"
#include "test_support/wav_bytes.h"

namespace {

using namespace orvane;
using namespace orvane::infra;
using database::Connection;
using database::DbError;
namespace dbw = database::db;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPerFolder = 1000;
constexpr std::size_t kPage = 5000;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

enum class Form { Composed, Decomposed, InPart };

// "Grüße_<n>" and "Bär_Äpfel_<n>.wav" in the form's spelling; in part: the
// first accented letter decomposed, the second composed.
std::string folder_name(Form form, std::size_t n) {
  const std::string composed = "Gr\xC3\xBC\xC3\x9F" "e_" + std::to_string(n);
  if (form == Form::Composed) return composed;
  if (form == Form::Decomposed) return to_nfd(composed);
  return "Gru\xCC\x88\xC3\x9F" "e_" + std::to_string(n);
}
std::string file_name(Form form, std::size_t n) {
  const std::string composed = "B\xC3\xA4r_\xC3\x84pfel_" + std::to_string(n) + ".wav";
  if (form == Form::Composed) return composed;
  if (form == Form::Decomposed) return to_nfd(composed);
  return "Ba\xCC\x88r_\xC3\x84pfel_" + std::to_string(n) + ".wav";
}

struct Figures {
  double scan_s = 0;
  std::uint32_t total = 0, analyzed = 0;
  double page_s = 0;
  std::size_t page_found = 0;
};

Figures run_form(database::Db& db, FairGate& gate, std::uint32_t id, const std::filesystem::path& root,
                 std::size_t files) {
  Figures out;
  auto t0 = Clock::now();
  auto scanned = scan::sync_library_full(db, id, gate, {});
  out.scan_s = seconds_since(t0);
  if (!scanned) {
    std::fprintf(stderr, "scan failed: %s\n", scanned.error().message.c_str());
    return out;
  }
  out.total = scanned->total;
  out.analyzed = scanned->analyzed;
  // A page of rows spread over every folder, as a search over the whole library lists them.
  std::vector<std::string> page;
  for (std::size_t i = 0; i < kPage && i < files; ++i) {
    const std::size_t n = i * (files / std::min(kPage, files));
    page.push_back(folder_name(Form::Composed, n / kPerFolder) + "/" + file_name(Form::Composed, n));
  }
  t0 = Clock::now();
  for (const auto& rel : page) {
    std::error_code ec;
    if (std::filesystem::exists(database::locate_library_file(root, rel), ec)) ++out.page_found;
  }
  out.page_s = seconds_since(t0);
  return out;
}

int run(std::size_t files) {
  char pattern[] = "/tmp/orvane-bench-nfd-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::filesystem::path tmp = pattern;
  auto opened = database::open_databases(tmp / "data", false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  database::Db& db = *opened;
  const std::string bytes = orvane::testing::wav_bytes(2400);
  const Form forms[] = {Form::Composed, Form::Decomposed, Form::InPart};
  const char* names[] = {"composed (NFC)", "decomposed (NFD)", "decomposed in part"};
  std::printf("generating 3 x %zu files...\n", files);
  for (std::uint32_t f = 0; f < 3; ++f) {
    const auto root = tmp / ("lib" + std::to_string(f));
    for (std::size_t i = 0; i < files; ++i) {
      const auto dir = root / folder_name(forms[f], i / kPerFolder);
      if (i % kPerFolder == 0) std::filesystem::create_directories(dir);
      std::ofstream(dir / file_name(forms[f], i), std::ios::binary) << bytes;
    }
    const std::string uuid = "00000000000000000000000000000ad" + std::to_string(f);
    dbw::with_core_mut(db, [&](Connection& c) {
      (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
                            std::to_string(f + 1) + ", '" + uuid + "', 'Bench', '" + root.string() + "', 0)");
    });
    (void)dbw::with_library_mut(db, uuid, [](Connection&) -> Result<void, DbError> { return {}; });
  }
  // Scanned at once, as a library is just after it was copied in: a folder
  // that changed a moment ago is listed again at each look until it is quiet.
  double load[3] = {0, 0, 0};
  (void)::getloadavg(load, 3);
  std::printf("load average before: %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
              std::thread::hardware_concurrency());

  FairGate gate;
  Figures composed;
  for (std::uint32_t f = 0; f < 3; ++f) {
    const Figures got = run_form(db, gate, f + 1, tmp / ("lib" + std::to_string(f)), files);
    if (f == 0) composed = got;
    std::printf("%-20s first scan %u files (%u parsed) in %.2f s (%.2fx composed); "
                "a page of %zu paths found (%zu on disk) in %.1f ms (%.2fx composed)\n",
                names[f], got.total, got.analyzed, got.scan_s, got.scan_s / composed.scan_s,
                std::min(kPage, files), got.page_found, got.page_s * 1000, got.page_s / composed.page_s);
  }
  (void)::getloadavg(load, 3);
  std::printf("load average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 20000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--files=", 0) == 0) files = std::stoul(a.substr(8));
  }
  return run(std::max<std::size_t>(files, 1));
}
