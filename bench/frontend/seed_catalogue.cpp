// Bench tool: writes a catalogue of generated sounds into a fresh data folder
// (four libraries, names from a small vocabulary, no files on disk and no
// watching), so the program builds its search index from it at start, and
// optionally that many collections at the top of the collection tree, empty
// or each holding the same number of the sounds (the first ones of each library in turn).
// With --waveforms each sound gets a stored waveform overview as the analysis
// writes it, so its row draws one.
// Usage: seed_catalogue [--waveforms] <data folder> <number of sounds> [<number of collections> [<members each>]]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "database/db.h"
#include "infra_audio/waveform_records.h"

namespace dbs = orvane::infra::database;

namespace {

// Names are picked by random number modulo the array size, so adding, removing or reordering words
// changes the whole catalogue for the same seed.
constexpr std::array<const char*, 24> kWords = {
    "rain", "wind", "door", "metal", "impact", "whoosh", "thunder", "footstep", "glass", "water",
    "engine", "crowd", "forest", "city", "fire", "ice", "wood", "paper", "cloth", "bird",
    "dog", "car", "train", "bell"};
constexpr std::array<const char*, 8> kCategories = {"Ambience", "Foley", "Vehicles", "Weather",
                                                    "Animals", "Impacts", "Doors", "Water"};
constexpr int kLibraries = 4;
// As wide as the analysis stores an overview.
constexpr std::size_t kPeaks = 200;

// A stereo overview of a decaying burst whose shape varies with the sound, so
// rows do not all draw the same picture.
orvane::infra::audio::WaveformBlobs overview(std::mt19937& rng, std::int64_t duration_ms) {
  namespace audio = orvane::infra::audio;
  audio::WaveformPeaks peaks;
  // Milliseconds times 48 gives samples at the 48 kHz stored in the file rows. A 10,000 ms sound
  // has 480,000 samples, so 2,400 per peak; a duration of 0 counts as 1 ms.
  peaks.total_samples = static_cast<std::uint64_t>(std::max<std::int64_t>(duration_ms, 1)) * 48;
  // Under 200 samples the division gives 0 (1 ms is 48 samples), hence the floor of 1.
  peaks.samples_per_peak = std::max<std::uint64_t>(peaks.total_samples / kPeaks, 1);
  audio::WaveformSpectrum spectrum;
  spectrum.samples_per_peak = peaks.samples_per_peak;
  // From 1 to 8: at 1 the burst still has about a third of its level at the end, at 8 it has all
  // but vanished.
  const float decay = 1.0f + static_cast<float>(rng() % 8);
  for (int c = 0; c < 2; ++c) {
    audio::ChannelPeaks channel;
    audio::SpectrumChannel colour;
    for (std::size_t i = 0; i < kPeaks; ++i) {
      const float t = static_cast<float>(i) / kPeaks;
      // The random factor lies between 0.4 and 1 and the envelope starts at 1, so a level stays
      // between 0 and 1. Both channels draw from the same running stream, which makes left and
      // right differ.
      const float level = std::exp(-decay * t) * (0.4f + 0.6f * static_cast<float>(rng() % 1000) / 1000.0f);
      channel.min.push_back(-level);
      channel.max.push_back(level);
      colour.centroid.push_back(static_cast<float>(rng() % 1000) / 1000.0f);
    }
    peaks.channels.push_back(std::move(channel));
    spectrum.channels.push_back(std::move(colour));
  }
  return *audio::encode_waveform_blob(peaks, spectrum);
}

}  // namespace

int main(int argc, char** argv) {
  // The flag counts only as the first argument. Dropping it from argv leaves the positions below
  // the same with or without it.
  const bool waveforms = argc > 1 && std::string_view(argv[1]) == "--waveforms";
  if (waveforms) {
    --argc;
    ++argv;
  }
  // argc includes the program name: 3 is folder and sounds, 5 adds collections and members.
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: seed_catalogue [--waveforms] <data folder> <sounds> [<collections> [<members each>]]\n");
    return 2;
  }
  const std::filesystem::path data = argv[1];
  const std::size_t sounds = std::strtoull(argv[2], nullptr, 10);
  const std::size_t collections = argc >= 4 ? std::strtoull(argv[3], nullptr, 10) : 0;
  const std::size_t members = argc == 5 ? std::min<std::size_t>(std::strtoull(argv[4], nullptr, 10), sounds) : 0;
  auto opened = dbs::open_databases(data / "db_v5", false);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().display().c_str());
    return 1;
  }
  // A fixed seed, so a rerun of the same build with the same arguments writes the same names. It
  // is not seeded again per library, so the libraries differ from each other.
  std::mt19937 rng(7);
  // The overviews draw from their own stream, so the names stay as they were.
  std::mt19937 shapes(11);
  for (int lib = 1; lib <= kLibraries; ++lib) {
    char uuid[33];
    // 32 hex digits padded with zeros, plus the terminator: library 1 is thirty-one zeros and a 1.
    std::snprintf(uuid, sizeof uuid, "%032x", lib);
    dbs::db::with_core_mut(*opened, [&](dbs::Connection& c) {
      (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
                            std::to_string(lib) + ", '" + uuid + "', 'Library " + std::to_string(lib) +
                            "', '/nonexistent/lib" + std::to_string(lib) + "', 0)");
    });
    // The library's row is inserted above first; its own tables are then reached through the same
    // uuid. An error returned from the lambda ends the program with status 1.
    auto written = dbs::db::with_library_mut(*opened, uuid, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
      // One transaction spans all rows of the library; otherwise each insert would be a commit of
      // its own and a large catalogue would take far longer.
      auto tx = c.begin();
      auto stmt = c.prepare(
          "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
          "scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
          "VALUES (?1, ?2, ?3, 'wav', ?4, ?5, 0, 48000, 24, 2, ?6, ?7, 'wav')");
      if (!stmt) return orvane::unexpected(dbs::DbError(stmt.error()));
      auto wave = c.prepare("INSERT INTO wf.waveforms (file_id, peaks, spectrum, generated_at) VALUES (?1, ?2, ?3, 0)");
      if (!wave) return orvane::unexpected(dbs::DbError(wave.error()));
      // Integer division: 10 sounds give 2 in each library, 8 in all. Ids run from 1 in every
      // library, and the collection members below are addressed by that numbering.
      for (std::size_t i = 0; i < sounds / kLibraries; ++i) {
        // The running number keeps names unique within a library, however often the same two words
        // are drawn. The relative path is unique for the same reason.
        std::string name = std::string(kWords[rng() % kWords.size()]) + " " + kWords[rng() % kWords.size()] + " " +
                           std::to_string(i) + ".wav";
        std::string folder = std::string(kCategories[rng() % kCategories.size()]) + "/" +
                             kWords[rng() % kWords.size()] + "/" + std::to_string(i % 50);
        // A statement that has run must be reset before it takes new values.
        stmt->reset();
        (void)stmt->bind(1, static_cast<std::int64_t>(i + 1));
        (void)stmt->bind(2, std::string_view(folder + "/" + name));
        (void)stmt->bind(3, std::string_view(name));
        (void)stmt->bind(4, static_cast<std::int64_t>(rng() % 10'000'000));
        (void)stmt->bind(5, static_cast<std::int64_t>(1'600'000'000 + rng() % 100'000'000));
        // Kept in a variable because the overview has to describe a sound of the same length as
        // the row says.
        const auto duration_ms = static_cast<std::int64_t>(rng() % 120'000);
        (void)stmt->bind(6, duration_ms);
        (void)stmt->bind(7, static_cast<std::int64_t>(rng() % 6));
        if (auto ran = stmt->execute(); !ran) return orvane::unexpected(dbs::DbError(ran.error()));
        if (!waveforms) continue;
        // blobs has to live until the insert has run, as the spans bound below point into it.
        const auto blobs = overview(shapes, duration_ms);
        wave->reset();
        (void)wave->bind(1, static_cast<std::int64_t>(i + 1));
        (void)wave->bind(2, std::span<const std::byte>(blobs.peaks));
        (void)wave->bind(3, std::span<const std::byte>(*blobs.spectrum));
        if (auto ran = wave->execute(); !ran) return orvane::unexpected(dbs::DbError(ran.error()));
      }
      if (auto committed = tx->commit(); !committed) return orvane::unexpected(dbs::DbError(committed.error()));
      return {};
    });
    if (!written) {
      std::fprintf(stderr, "%s\n", written.error().display().c_str());
      return 1;
    }
  }
  // All collections and their members go into the core database in one transaction. With no
  // collections asked for, the member insert finds no list and adds nothing.
  auto listed = dbs::db::with_core_mut(*opened, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
    auto tx = c.begin();
    auto stmt = c.prepare(
        "INSERT INTO lists (uuid, kind, name, sort_order, created_at, updated_at) "
        "VALUES (?1, 'collection', ?2, ?3, 0, 0)");
    if (!stmt) return orvane::unexpected(dbs::DbError(stmt.error()));
    for (std::size_t i = 0; i < collections; ++i) {
      char uuid[48];
      // The fixed 24 characters and 12 hex digits make 36, the usual uuid length. The member
      // insert finds the seeded collections by this prefix, so both texts must agree.
      std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012zx", i + 1);
      // Words repeat after 24, the number does not: "rain 1" is followed by "wind 2", and "rain
      // 25" starts the words again.
      std::string name = std::string(kWords[i % kWords.size()]) + " " + std::to_string(i + 1);
      stmt->reset();
      (void)stmt->bind(1, std::string_view(uuid));
      (void)stmt->bind(2, std::string_view(name));
      (void)stmt->bind(3, static_cast<std::int64_t>(i));
      if (auto ran = stmt->execute(); !ran) return orvane::unexpected(dbs::DbError(ran.error()));
    }
    // Each run adds one sound to every seeded collection at once: with 100 collections, 50 members
    // take 50 runs and make 5,000 rows.
    auto item = c.prepare(
        "INSERT INTO list_items (list_id, library_id, file_id, position, added_at) "
        "SELECT id, ?1, ?2, ?3, 0 FROM lists WHERE kind = 'collection' AND uuid LIKE '00000000-0000-4000-8000-%'");
    if (!item) return orvane::unexpected(dbs::DbError(item.error()));
    // Deals the members over the libraries: m 0 to 3 are file 1 of libraries 1 to 4, and m 4 is
    // file 2 of library 1.
    for (std::size_t m = 0; m < members; ++m) {
      item->reset();
      (void)item->bind(1, static_cast<std::int64_t>(m % kLibraries + 1));
      (void)item->bind(2, static_cast<std::int64_t>(m / kLibraries + 1));
      (void)item->bind(3, static_cast<std::int64_t>(m));
      if (auto ran = item->execute(); !ran) return orvane::unexpected(dbs::DbError(ran.error()));
    }
    if (auto committed = tx->commit(); !committed) return orvane::unexpected(dbs::DbError(committed.error()));
    return {};
  });
  if (!listed) {
    std::fprintf(stderr, "%s\n", listed.error().display().c_str());
    return 1;
  }
  return 0;
}
