// Reads a generated 200,000-file library (file rows, five metadata texts per
// file, two tags per file) through the catalogue feeder the search index
// builds from, and reports files per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "domain_search/catalogue_feeder.h"
#include "database/db.h"

namespace {

using namespace orvane::infra::database;

constexpr int kFiles = 200'000;
const std::string kUuid = "00000000000000000000000000000001";

// Counts what it receives, as cheaply as the index parts could.
class CountingSink : public orvane::search_index::LibraryRowSink {
 public:
  std::uint32_t rows = 0;
  std::uint64_t text_bytes = 0;
  std::uint64_t tag_links = 0;
  // Adds up the sizes of four texts per file, with an absent title or description counting as 0.
  // Reading the sizes makes the sink touch the delivered row without storing it.
  void file(orvane::search_index::CatalogueFile&& f) override {
    ++rows;
    text_bytes += f.relative_path.size() + f.file_name.size() + f.title.value_or("").size() +
                  f.description.value_or("").size();
  }
  void file_tag(std::int64_t, std::uint32_t) override { ++tag_links; }
};

// Leaves through std::exit, which still runs the atexit handlers, so a failure after the folder
// has been registered for removal cleans it up too.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::exit(1);
  }
}

std::shared_ptr<Db> generated_library() {
  // The static is initialised on the first call only. The benchmark function can be entered
  // several times while the iteration count is being settled, and each entry then reuses the same
  // library.
  static std::shared_ptr<Db> db = [] {
    static const auto dir = std::filesystem::temp_directory_path() /
                            ("orvane-bench-catalogue-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    // The handler can name dir without a capture because dir is static. Exit runs in reverse
    // order: db, completed after this registration, is destroyed first, then the folder is
    // removed, and dir itself goes last.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    });
    auto opened = open_databases(dir, true);
    check(bool(opened), "open_databases");
    auto handle = std::make_shared<Db>(std::move(*opened));
    auto filled = db::with_library_mut(*handle, kUuid, [](Connection& c) -> orvane::Result<void, DbError> {
      // All 200,000 files, 1,000,000 metadata texts and 400,000 tag links go into one transaction,
      // which saves a commit per row.
      auto tx = c.begin();
      check(bool(tx), "begin");
      auto file = c.prepare(
          "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
          "scanned_at, sample_rate, bit_depth, channels, duration_ms, encoding, rating) "
          "VALUES (?1, ?2, ?3, 'wav', ?4, 1700000000, 1700000100, 48000, 24, 2, ?5, 'pcm', ?6)");
      auto meta = c.prepare("INSERT INTO lib.file_metadata VALUES (?1, ?2, ?3)");
      auto tag = c.prepare("INSERT INTO lib.file_tags VALUES (?1, ?2)");
      check(file && meta && tag, "prepare");
      static const char* kKeys[] = {"title", "artist", "description", "genre", "ucs"};
      for (int i = 1; i <= kFiles; ++i) {
        std::string name = "Sound effect " + std::to_string(i) + ".wav";
        std::string path = "Category " + std::to_string(i % 80) + "/Sub " + std::to_string(i % 7) +
                           "/" + name;
        (void)file->bind(1, std::int64_t{i});
        (void)file->bind(2, std::string_view(path));
        (void)file->bind(3, std::string_view(name));
        (void)file->bind(4, std::int64_t{100000 + i});
        (void)file->bind(5, std::int64_t{500 + i % 10000});
        (void)file->bind(6, std::int64_t{i % 6});
        check(bool(file->execute()), "file row");
        for (const char* key : kKeys) {
          std::string value = std::string(key) + " of sound " + std::to_string(i) + " with some words";
          (void)meta->bind(1, std::int64_t{i});
          (void)meta->bind(2, std::string_view(key));
          (void)meta->bind(3, std::string_view(value));
          check(bool(meta->execute()), "metadata row");
        }
        // The first value lies in 0 to 49 and the second in 50 to 79, so a file never gets the
        // same tag twice. With the 1 added below, file 120 gets tags 21 and 51.
        for (int t : {i % 50, 50 + i % 30}) {
          (void)tag->bind(1, std::int64_t{i});
          (void)tag->bind(2, std::int64_t{t + 1});
          check(bool(tag->execute()), "tag row");
        }
      }
      check(bool(tx->commit()), "commit");
      return {};
    });
    check(bool(filled), "fill library");
    return handle;
  }();
  return db;
}

void BM_CatalogueSnapshot200k(benchmark::State& state) {
  // Building the library happens here, before the loop, and so stays out of the measured time.
  auto feeder = orvane::domain::search::make_catalogue_feeder(generated_library());
  std::uint64_t files = 0;
  for (auto _ : state) {
    // A new sink for each pass starts its counts at zero, so files grows by one library's rows per
    // pass.
    CountingSink sink;
    auto loaded = feeder->read_files(kUuid, sink);
    check(bool(loaded), "load");
    files += sink.rows;
    // Keeps the compiler from dropping the text sum as unused.
    benchmark::DoNotOptimize(sink.text_bytes);
  }
  // kIsRate divides the total over all passes by the elapsed time: 10 passes make 2,000,000 files,
  // which over 4 s is 500,000 per second.
  state.counters["files_per_second"] =
      benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(files));
}
BENCHMARK(BM_CatalogueSnapshot200k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
