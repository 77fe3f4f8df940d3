#pragma once
// One library's analysis run: several threads claim the library's files one at
// a time, decode each once, build its waveform overview and store it guarded
// against a scanner that rewrote the row meanwhile. With audio embedders each
// thread also embeds the files that need it from the same decode pass; the
// embeddings are stored and staged into the similarity index.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/db.h"
#include "domain_similarity/similarity_state.h"
#include "infra_models/audio_embedder.h"

namespace orvane::domain::similarity {

struct WorkItem {
  std::int64_t file_id = 0;
  std::filesystem::path path;
  std::uint64_t size_bytes = 0;  // the catalogue's size; byte counters only
  bool want_waveform = false;
  bool want_embedding = false;
};

// One "similarity-index-progress" report of a run.
struct RunProgress {
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  bool active = false;
  std::optional<std::uint64_t> eta_secs;
  std::uint32_t failed = 0;
  std::uint32_t decoder_missing = 0;  // of the failed: for want of the decoder library
  // Files read whose results the database would not take (a full disk), and
  // its words for the first of them.
  std::uint32_t unstored = 0;
  std::optional<std::string> store_error{};
};

struct RunInputs {
  infra::database::Db* db = nullptr;
  std::uint32_t library_id = 0;
  std::string library_uuid;
  std::vector<WorkItem> items;  // in the order they are to be analysed
  std::uint32_t parallelism = 1;  // threads at most; 0 counts as 1
  // True once the run must stop (exit, or a scan claimed the library).
  std::function<bool()> stop_requested;
  // Start, throttled progress (every 0.5 s at most) and end of the run.
  std::function<void(const RunProgress&)> progress;
  // The time stored with each waveform, whole seconds since 1970.
  std::function<std::int64_t()> now_secs;
  // Starts one analysis thread; std::thread when empty. Tests pass one that
  // refuses, as the system does when it cannot create more threads.
  std::function<std::thread(std::function<void()>)> start_thread;
  // One per thread (a run starts no more threads than there are); empty: no
  // embeddings this run. Not owned.
  std::vector<infra::models::AudioEmbedder*> embedders;
  SimilarityState* similarity = nullptr;  // where new embeddings are staged
  // How many threads may work now (asked before every file); thread i waits
  // while i is not below the answer. Empty: all of them.
  std::function<std::uint32_t()> governor;
};

// Unstored: the database would not take a file's results (a full disk), so
// the run stopped there: the files not reached count among the unstored.
enum class RunOutcome { Completed, Interrupted, LibraryRemoved, Unstored };

struct RunSummary {
  RunOutcome outcome = RunOutcome::Completed;
  std::uint32_t total = 0, done = 0, failed = 0;
  std::uint32_t decoder_missing = 0;  // of the failed: for want of the decoder library
  std::uint32_t unstored = 0;         // read, but the database would not take the results, or not reached since
  std::optional<std::string> store_error;
  std::uint32_t waveforms = 0, discarded = 0, embeddings = 0;
  std::uint32_t lengths_corrected = 0;  // rows whose length the decode put right
  std::uint32_t threads = 0;
  double wall_ms = 0, decode_ms = 0, mel_ms = 0, infer_ms = 0;
  std::uint64_t windows = 0, max_windows = 0;  // embedded ten-second windows
  // Files decoded, and of them those embedded (their windows counted, their
  // embeddings stored or not): what the per-file figures are averaged over.
  std::uint64_t decoded = 0, embedded = 0;
};

// Runs the threads to their end and joins them; never throws. Blocks.
RunSummary run_analysis_threads(const RunInputs& in);

// Whether the library row still exists. Only "no row" means removed; a
// database error is Unknown (logged), so a transient failure never passes for
// a deleted library. Any thread.
enum class LibraryPresence { Present, Removed, Unknown };
LibraryPresence library_presence(infra::database::Db& db, const std::string& uuid);

// Every how many ten-second windows one is embedded: 1 up to 24 windows,
// ceil(windows / 24) above, so a file yields at most 24.
std::uint32_t embedding_window_stride(std::uint64_t frames, std::uint32_t sample_rate);

// Remaining seconds of a run from its measured open and decode times, or none
// before 20 files were decoded. All arithmetic in doubles.
struct DecodeStats {
  std::uint64_t decoded_files = 0;
  std::uint64_t decoded_bytes = 0;
  double open_ms_total = 0;
  double decode_ms_total = 0;
};
std::optional<std::uint64_t> estimate_remaining_secs(const DecodeStats& stats, std::uint64_t total,
                                                     std::uint64_t total_bytes, std::uint64_t done,
                                                     std::uint64_t bytes_done, double elapsed_ms);

}  // namespace orvane::domain::similarity
