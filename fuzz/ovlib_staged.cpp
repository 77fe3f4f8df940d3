// A library bundle's checks once its entries are staged: the manifest is
// parsed, then the staged catalogue, waveform and analysis databases are held
// to the schema of their version, checked for integrity, counted against the
// manifest and their paths and fingerprint checked, as an import does before
// anything is registered. The entries are written straight into the staging
// folder, so inputs reach the checks without first passing a ZIP CRC.
//
// Input: records of (entry u8, length u32, bytes). Entry mod 4: manifest.json,
// meta.db, waveform.db, audio_features.db; an entry not given is absent.
// With ORVANE_FUZZ_WRITE_SEEDS=<folder> the harness writes its seeds there (a
// bundle the program itself exports, its databases in small pages, and the
// damaged shapes a bundle must be refused for) and ends; with
// ORVANE_FUZZ_WRITE_ZIP_SEEDS=<folder> it also writes that bundle whole there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <string>

#include "database/db.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/bundle_reader.h"
#include "domain_transfer/bundle_writer.h"
#include "domain_transfer/zip_archive.h"
#include "fuzz_support.h"
#include "scan/scan_coordinator.h"

namespace dt = orvane::domain::transfer;
namespace dbs = orvane::infra::database;
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntries[] = {"manifest.json", "meta.db", "waveform.db", "audio_features.db"};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string record(std::size_t entry, std::string_view bytes) {
  std::string out(1, static_cast<char>(entry));
  const auto length = static_cast<std::uint32_t>(bytes.size());
  out.append(reinterpret_cast<const char*>(&length), 4);
  out.append(bytes);
  return out;
}

void must(bool ok) {
  if (!ok) std::abort();
}

// One statement batch run on a copy of a database file; the copy's bytes.
std::string changed(const fs::path& folder, const std::string& bytes, const std::string& sql) {
  const fs::path copy = folder / "changed.db";
  fs::remove(copy);
  orvane::fuzz::write_file(copy, bytes);
  {
    auto conn = dbs::Connection::open(copy, dbs::OpenFlags::kNoCreate);
    must(bool(conn));
    must(bool(conn->execute_batch(sql)));
  }
  return read_bytes(copy);
}

// The program's own export of a small library, then its seeds.
void write_seeds(const fs::path& folder, const char* zip_folder) {
  const fs::path work = orvane::fuzz::scratch_folder() / "seeds";
  fs::create_directories(work / "root");
  auto opened = dbs::open_databases(work / "db_v5", true);
  must(bool(opened));
  auto db = std::make_unique<dbs::Db>(std::move(*opened));
  const std::string uuid(32, 'a');
  must(bool(dbs::db::with_core_mut(*db, [&](dbs::Connection& c) {
    return c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" +
                           uuid + "', 'Rain', '" + (work / "root").string() + "', 0)");
  })));
  must(bool(dbs::db::with_library_mut(*db, uuid, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
    auto ran = c.execute_batch(
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) "
        "VALUES (10, 'a/Heavy.wav', 'Heavy.wav', 'wav', 100, 1000, 1000), "
        "(11, 'b/雨 Light.wav', '雨 Light.wav', 'wav', 200, 1000, 1000);"
        "INSERT INTO lib.file_metadata (file_id, key, value) VALUES (10, 'artist', 'me')");
    if (!ran) return orvane::unexpected(dbs::DbError(ran.error()));
    return {};
  })));
  must(bool(dbs::db::with_analysis_mut(*db, [&](dbs::Connection& c) {
    return c.execute_batch("INSERT INTO audio_features VALUES ('" + uuid + "', 10, 'clap', 1, x'0102', 5)");
  })));
  auto coordinator = orvane::infra::scan::ScanCoordinator::create();
  dt::BundleExportContext context;
  context.db = db.get();
  context.coordinator = coordinator.get();
  context.now_secs = [] { return std::int64_t{1700000000}; };
  const fs::path bundle = work / "Rain.ovlib";
  must(bool(dt::write_library_bundle(context, 1, bundle, nullptr, [] { return false; })));
  if (zip_folder && *zip_folder) {
    fs::create_directories(zip_folder);
    fs::copy_file(bundle, fs::path(zip_folder) / "exported.ovlib", fs::copy_options::overwrite_existing);
  }

  auto reader = dt::ZipReader::open(bundle, dt::ArchiveKind::LibraryBundle);
  must(bool(reader));
  std::string entries[4];
  for (std::size_t e = 0; e < 4; ++e) {
    auto index = reader->find(kEntries[e]);
    if (!index) continue;
    must(bool(reader->read_entry(
        *index, UINT64_MAX,
        [&](std::span<const char> chunk) -> orvane::Result<void, dt::LibraryIoError> {
          entries[e].append(chunk.data(), chunk.size());
          return {};
        },
        nullptr)));
  }
  // Small pages keep the databases within the run's input length.
  for (std::size_t e = 1; e < 4; ++e) {
    if (!entries[e].empty()) entries[e] = changed(work, entries[e], "PRAGMA page_size = 512; VACUUM;");
  }
  auto seed = [&](const std::string& name, const std::string (&parts)[4]) {
    std::string all;
    for (std::size_t e = 0; e < 4; ++e) {
      if (!parts[e].empty()) all += record(e, parts[e]);
    }
    orvane::fuzz::write_file(folder / name, all);
  };
  fs::create_directories(folder);
  seed("exported", entries);
  auto with_meta = [&](const std::string& name, const std::string& sql) {
    std::string parts[4] = {entries[0], changed(work, entries[1], sql), entries[2], entries[3]};
    seed(name, parts);
  };
  with_meta("meta-without-file-metadata", "DROP TABLE file_metadata;");
  with_meta("meta-version-3-over-8", "DELETE FROM schema_migrations WHERE version > 3;");
  with_meta("meta-without-a-column", "ALTER TABLE files DROP COLUMN chunk_hash;");
  with_meta("meta-with-a-trigger", "CREATE TRIGGER t AFTER INSERT ON files BEGIN DELETE FROM files; END;");
  with_meta("meta-unsafe-path", "UPDATE files SET relative_path = '../x.wav' WHERE id = 10;");
  std::string manifest_only[4] = {entries[0], "", "", ""};
  seed("manifest-only", manifest_only);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* seeds = std::getenv("ORVANE_FUZZ_WRITE_SEEDS"); seeds && *seeds) {
    write_seeds(seeds, std::getenv("ORVANE_FUZZ_WRITE_ZIP_SEEDS"));
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path staging = orvane::fuzz::scratch_folder() / "staging";
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::create_directories(staging);
  std::string manifest_text;
  std::size_t at = 0;
  while (size - at >= 5) {
    const std::size_t entry = data[at] % 4;
    std::uint32_t length = 0;
    std::memcpy(&length, data + at + 1, 4);
    at += 5;
    const std::size_t n = std::min<std::size_t>(length, size - at);
    const std::string_view bytes = orvane::fuzz::as_text(data + at, n);
    at += n;
    if (entry == 0) {
      manifest_text = std::string(bytes);
    } else {
      orvane::fuzz::write_file(staging / kEntries[entry], bytes);
    }
  }
  auto manifest = dt::parse_ovlib_manifest(manifest_text);
  if (!manifest) {
    // What the catalogue is checked against when the manifest is not the
    // input's concern: a bundle of two files, with a waveform database.
    manifest = dt::Manifest{};
    manifest->file_count = 2;
    manifest->waveform_included = true;
  }
  (void)dt::serialize_ovlib_manifest(*manifest);
  (void)dt::verify_staged_bundle(staging, *manifest, nullptr);
  return 0;
}
