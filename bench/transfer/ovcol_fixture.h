/*
 * Builds the inputs of a memory or timing run and reads the process's memory around it.
 * open_folder creates a catalogue whose library rows are numbered take_1.wav to take_1000.wav, and
 * write_ovcol writes collection files whose member prefix decides whether they can match those
 * names. Callers reset the peak before a job and read it afterwards; the resident size read before
 * the job is the baseline.
 */
#pragma once
// What the collection-file benches share: a catalogue of one library with
// numbered takes, collection files of any size over it, and the process's
// resident memory as /proc/self/status tells it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "database/db.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/zip_archive.h"
#include "domain_transfer_testing/ovcol_writer.h"

namespace orvane::bench::ovcol {

namespace dbs = infra::database;
namespace dt = domain::transfer;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A "<field>: <n> kB" line of /proc/self/status.
inline long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The added colon makes the whole field name match, not just its beginning. For "VmRSS" the
    // rest of the line is a padded number and " kB", of which stol takes the number.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}
inline long vm_hwm_kib() { return status_kib("VmHWM"); }
inline long vm_rss_kib() { return status_kib("VmRSS"); }
inline void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }
inline double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Used for the rows inserted and for the count given to the collection writer, so both work from
// the same number of takes.
inline constexpr int kFiles = 1000;
inline const std::string kUuid = "00000000000000000000000000000001";

// Ends the process when the databases cannot be opened, so callers need no null check.
inline std::unique_ptr<dbs::Db> open_folder(const fs::path& dir) {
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
        // These are rows only: take 7 is recorded as f/take_7.wav with 100 bytes, and no such file
        // is written to disk.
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

// A collection file over the catalogue's takes (see domain_transfer_testing).
inline bool write_ovcol(const fs::path& file, int collections, int members, const std::string& prefix) {
  return dt::testing::write_ovcol(file, collections, members, prefix, kFiles);
}

}  // namespace orvane::bench::ovcol
