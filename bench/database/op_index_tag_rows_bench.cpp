// The operation index's tag entries (`load_tag_rows`) of a generated tag tree
// of 32,000 and 100,000 tags, against a plain read of the same rows with the
// same statement: the entries should cost a small multiple of the read at
// both sizes, so their time grows with the tag count, not with its square.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_figures.h"
#include "database/collections.h"
#include "database/db.h"

namespace {

namespace fs = std::filesystem;
namespace dbs = orvane::infra::database;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench set-up failed: %s\n", what);
    std::exit(1);
  }
}

template <typename F>
double median_ms(F&& f) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    f();
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return orvane::bench::median(runs);
}

// `count` tags: 40 top-level ones, each later tag under one of the tags made
// before it, as a large imported vocabulary is.
void fill_tags(dbs::Db& db, int count) {
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    auto tx = c.begin();
    check(bool(tx), "begin");
    auto insert = c.prepare("INSERT INTO tags (id, uuid, name, parent_id, sort_order, created_at) VALUES (?1, ?2, ?3, ?4, 0, 0)");
    check(bool(insert), "prepare");
    std::uint32_t seed = 1;
    for (int id = 1; id <= count; ++id) {
      seed = seed * 1103515245u + 12345u;
      const std::string uuid = "uuid-" + std::to_string(id);
      const std::string name = "Tag " + std::to_string(id);
      (void)insert->bind(1, std::int64_t{id});
      (void)insert->bind(2, std::string_view(uuid));
      (void)insert->bind(3, std::string_view(name));
      if (id <= 40) {
        (void)insert->bind_null(4);
      } else {
        (void)insert->bind(4, std::int64_t{1 + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(id - 1))});
      }
      check(bool(insert->execute()), "tag row");
    }
    check(bool(tx->commit()), "commit");
  });
}

// The peer: every row of the same statement into memory, nothing built.
std::size_t read_rows(dbs::Db& db) {
  return dbs::db::with_core(db, [](dbs::Connection& c) {
    auto stmt = c.prepare("SELECT id, uuid, name, parent_id, sort_order FROM tags");
    check(bool(stmt), "prepare read");
    std::vector<std::string> texts;
    while (*stmt->step()) {
      texts.push_back(*stmt->get_text(1));
      texts.push_back(*stmt->get_text(2));
    }
    return texts.size() / 2;
  });
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-tags-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  std::printf("operation index tag entries (load1 %.1f)\n", orvane::bench::load_average());
  for (int count : {32000, 100000}) {
    auto opened = dbs::open_databases(dir / ("db-" + std::to_string(count)), true);
    check(bool(opened), "open_databases");
    dbs::Db db = std::move(*opened);
    fill_tags(db, count);
    std::size_t entries = 0, rows = 0;
    const double load_ms = median_ms([&] {
      auto loaded = dbs::load_tag_rows(db);
      check(bool(loaded), "load_tag_rows");
      entries = loaded->size();
      for (const auto& e : *loaded) entries += e.descendants.size();
    });
    const double read_ms = median_ms([&] { rows = read_rows(db); });
    check(entries == static_cast<std::size_t>(count) && rows == entries, "every tag once");
    std::printf("  %6d tags: entries %8.1f ms, plain read %7.1f ms, ratio %.2f\n", count, load_ms, read_ms,
                load_ms / read_ms);
  }
  fs::remove_all(dir);
  return 0;
}
