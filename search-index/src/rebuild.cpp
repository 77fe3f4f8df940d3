// Rebuilding every part of a state from the catalogue.
#include <malloc.h>

#include <algorithm>
#include <future>
#include <memory>

#include "base/logging.h"
#include "builder_common.h"
#include "search_index/text.h"
#include "state_internals.h"

namespace orvane::search_index {

namespace {

// The records read and the scratch of the stages are freed by now, but the
// allocator keeps their pages (each reading thread's heap its own): handing
// them back keeps the next stage's peak, and the process after the build, to
// what is in use.
void hand_back_freed_memory() { ::malloc_trim(0); }

}  // namespace

Result<BuiltIndex, CatalogueError> build_from_catalogue(Catalogue& catalogue) {
  const auto t0 = std::chrono::steady_clock::now();
  IndexData data;
  if (auto loaded = load_tag_tree(catalogue, data.tag_index); !loaded) return unexpected(loaded.error());
  const auto t1 = std::chrono::steady_clock::now();
  ORVANE_TRY_ASSIGN(auto libraries, catalogue.libraries());
  for (const auto& lib : libraries) {
    data.library_paths[lib.id] = lib.path;
    data.library_names[lib.id] = normalize_text(lib.display_name);
  }

  BuildReport report;
  // A read keeps one core busy and takes longer than indexing what it read:
  // the next four libraries are read side by side while one is indexed, each
  // on a thread of its own (not a pool task, which the indexing's loops could
  // hold up). Records are freed as soon as indexed: the build holds five
  // libraries' records at most, never every library's at once, and the index
  // they become is smallest while most are held.
  constexpr std::size_t kReadsAhead = 4;
  const std::size_t count = libraries.size();
  std::vector<std::unique_ptr<LibraryRecords>> records(count);
  std::vector<Result<void, CatalogueError>> reads(count);
  // Declared after what the reads fill: on an early return the futures,
  // destroyed first, wait for their reads.
  std::vector<std::future<void>> reading(count);
  auto start_read = [&](std::size_t i) {
    reading[i] = std::async(std::launch::async, [&catalogue, &libraries, &records, &reads, i] {
      records[i] = std::make_unique<LibraryRecords>();
      reads[i] = catalogue.read_files(libraries[i].uuid, *records[i]);
      if (!reads[i]) records[i].reset();
    });
  };
  for (std::size_t i = 0; i < std::min(count, kReadsAhead); ++i) start_read(i);
  std::vector<std::future<void>> freeing;
  std::vector<ScopeRow> rows;
  TextPieces text_pieces;
  for (std::size_t i = 0; i < count; ++i) {
    reading[i].get();
    if (i + kReadsAhead < count) start_read(i + kReadsAhead);
    const auto& lib = libraries[i];
    const auto& result = reads[i];
    if (!result) {
      // One unreadable library must not cost the others their index.
      if (result.error().kind == CatalogueErrorKind::LibraryMissing) {
        logging::record(logging::Level::Warn, kBuilderLog,
                        "rebuild_all: 削除進行中 library をスキップ (meta.db 不在)",
                        {{"uuid", lib.uuid}});
      } else {
        logging::record(logging::Level::Warn, kBuilderLog,
                        "rebuild_all: 読めない library をスキップ",
                        {{"uuid", lib.uuid}, {"error", result.error().message}});
      }
      report.skipped.push_back(SkippedLibrary{lib.uuid, result.error().message});
      continue;
    }
    TextRows texts;
    append_library_rows(*records[i], lib.id, data, rows, texts);
    // Freeing a library's many small strings takes a while: off the way, and
    // as soon as its texts are normalised, so that the postings' scratch and
    // sets reuse their memory rather than adding to it.
    index_texts(data, texts, &text_pieces, [&] {
      freeing.push_back(std::async(std::launch::async,
                                   [done = std::move(records[i])]() mutable { done.reset(); }));
    });
    texts = TextRows{};
  }
  join_text_pieces(data.text_cache, std::move(text_pieces));
  const auto db_load_ms = elapsed_ms(t1);
  // The last records are freed, and their pages handed back, while the
  // derived parts are made: early, before the sorts' scratch grows.
  auto trimming = std::async(std::launch::async, [freeing = std::move(freeing)]() mutable {
    for (auto& f : freeing) f.get();
    hand_back_freed_memory();
  });
  const DeriveTimings derived = finish_index(data, std::move(rows), false);
  trimming.get();
  report.file_count = data.column_store.row_count;
  logging::record(logging::Level::Info, kStartupLog, "rebuild_all 工程別内訳 (ms)",
                  {{"file_count", std::to_string(report.file_count)},
                   {"db_load_ms", std::to_string(db_load_ms)},
                   {"scope_ms", std::to_string(derived.scope_ms)},
                   {"sorted_ms", std::to_string(derived.sorted_ms)},
                   {"folder_ms", std::to_string(derived.folder_ms)},
                   {"total_ms", std::to_string(elapsed_ms(t0))}});
  return BuiltIndex{std::move(data), std::move(report)};
}

Result<BuildReport, CatalogueError> rebuild_all(Catalogue& catalogue, SearchIndexState& target) {
  StateInternals::ActiveRebuild active(target);
  std::shared_ptr<IndexParts> old;
  BuildReport report;
  {
    auto guard = StateInternals::exclusive(target);
    if (!guard) return unexpected(other_error(guard.error()));
    ORVANE_TRY_ASSIGN(auto built, build_from_catalogue(catalogue));
    report = std::move(built.report);
    old = StateInternals::install(target, std::move(built.data), false);
  }
  // Installing folds the sort lists into their small forms, and the index it
  // replaces goes with `old`: their pages go back too.
  old.reset();
  hand_back_freed_memory();
  return report;
}

}  // namespace orvane::search_index
